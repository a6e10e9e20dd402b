# The window program.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
add_library(lithowindow STATIC
  main_window.cpp
  main_window.h
  main_window_internal.h
  preview_window.cpp
  preview_window.h
  window_seams.cpp
  window_seams.h
  classic/controls.cpp
  classic/controls.h
  classic/names.cpp
  classic/names.h
  lithophane_icons.qrc
)
litho_layer_headers(lithowindow app)
target_link_libraries(lithowindow PUBLIC Qt6::Widgets lithopreview lithotoolpath lithojob lithosettings lithopicture)
set_target_properties(lithowindow PROPERTIES AUTOMOC ON AUTORCC ON)

add_executable(lithophane main.cpp)
target_link_libraries(lithophane PRIVATE lithowindow)

