# Shared compile settings: warnings everywhere, errors in CI, sanitizers on request.
function(station_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(STATION_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

if(STATION_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
