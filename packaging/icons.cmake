# The application icon: one SVG drawn by hand, rendered at build time to the
# PNG sizes of the hicolor theme. Included from app/ so that the PNGs can be
# compiled into the station as its window icon (qt_add_resources wants the
# generating rules in the directory of the target that uses them).
include(${PROJECT_SOURCE_DIR}/packaging/common.cmake)
set(VARNABY_ICON_SVG ${PROJECT_SOURCE_DIR}/packaging/icons/${VARNABY_APP_ID}.svg)
set(VARNABY_ICON_DIR ${CMAKE_BINARY_DIR}/icons)

add_executable(varnaby-iconrender ${PROJECT_SOURCE_DIR}/packaging/iconrender.cpp)
target_link_libraries(varnaby-iconrender PRIVATE Qt6::Gui)
set_target_properties(varnaby-iconrender PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/buildtools)

set(icon_pngs "")
foreach(size IN LISTS VARNABY_ICON_SIZES)
  set(png ${VARNABY_ICON_DIR}/${size}/${VARNABY_APP_ID}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VARNABY_ICON_DIR}/${size}
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
            $<TARGET_FILE:varnaby-iconrender> ${VARNABY_ICON_SVG} ${size} ${png}
    DEPENDS varnaby-iconrender ${VARNABY_ICON_SVG}
    COMMENT "Rendering the ${size}x${size} application icon" VERBATIM)
  list(APPEND icon_pngs ${png})
endforeach()
add_custom_target(varnaby_icons ALL DEPENDS ${icon_pngs})

qt_add_resources(varnaby varnaby_icons_qrc
  PREFIX /varnaby
  BASE ${VARNABY_ICON_DIR}
  FILES ${icon_pngs})
