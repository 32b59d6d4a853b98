# The application bundle tree the libraries find their programs and resources in.
set(TAVRO_BUNDLE ${CMAKE_BINARY_DIR}/bundle/Orlinde.app)
set(TAVRO_BUNDLE_MACOS ${TAVRO_BUNDLE}/Contents/MacOS)
set(TAVRO_BUNDLE_RESOURCES ${TAVRO_BUNDLE}/Contents/Resources)
set(TAVRO_BUNDLE_HOST ${TAVRO_BUNDLE}/Contents/Tools/Host.app/Contents/MacOS)
file(MAKE_DIRECTORY ${TAVRO_BUNDLE_MACOS} ${TAVRO_BUNDLE_RESOURCES} ${TAVRO_BUNDLE_HOST})

# Links to Debian's programs where the libraries look for them.
foreach(tool ffmpeg)
  find_program(TAVRO_${tool}_PATH ${tool})
  if(TAVRO_${tool}_PATH)
    file(CREATE_LINK ${TAVRO_${tool}_PATH} ${TAVRO_BUNDLE_MACOS}/${tool} SYMBOLIC)
    file(CREATE_LINK ${TAVRO_${tool}_PATH} ${TAVRO_BUNDLE_RESOURCES}/${tool} SYMBOLIC)
  endif()
endforeach()

# Puts a built program into a bundle folder.
function(tavro_bundle_program target dir)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${dir})
endfunction()

# Resources that ship in the bundle (the blank iTunes database).
file(COPY ${CMAKE_SOURCE_DIR}/tools/Resources/ DESTINATION ${TAVRO_BUNDLE_RESOURCES})
