# AddressSanitizer + UndefinedBehaviorSanitizer build of everything, stopping
# at the first report (QV_SANITIZE=ON, used by the test command).
option(QV_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(QV_SANITIZE)
  set(QV_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all
      -fno-omit-frame-pointer)
  add_compile_options(${QV_SANITIZE_FLAGS})
  add_link_options(${QV_SANITIZE_FLAGS})
endif()
