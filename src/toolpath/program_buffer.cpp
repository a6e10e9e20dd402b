// toolpath/program_buffer
