// toolpath/gcode_writer
