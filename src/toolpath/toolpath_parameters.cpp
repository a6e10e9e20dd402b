// toolpath/toolpath_parameters
