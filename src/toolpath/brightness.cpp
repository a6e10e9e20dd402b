// toolpath/brightness
