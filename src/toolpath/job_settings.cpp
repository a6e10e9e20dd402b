// toolpath/job_settings
