# The project's warning flags, in one place. Warnings are errors unless
# QV_WERROR is switched off.
option(QV_WERROR "Treat warnings as errors" ON)

set(QV_WARNING_FLAGS
    -Wall -Wextra -Wpedantic -Wshadow -Wundef -Wformat=2 -Wcast-qual
    -Wnon-virtual-dtor -Woverloaded-virtual -Wimplicit-fallthrough -Wmissing-declarations)
if(QV_WERROR)
  list(APPEND QV_WARNING_FLAGS -Werror)
endif()

function(qv_warnings target)
  target_compile_options(${target} PRIVATE ${QV_WARNING_FLAGS})
endfunction()
