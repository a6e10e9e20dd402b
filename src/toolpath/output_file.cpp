// toolpath/output_file
