// toolpath/raster
