// toolpath/generation_run
