# -DCV_SANITIZE=ON builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer. Any undefined behaviour aborts the test that
# met it (no recovery), so CI sees it as a failure, not as a log line.
option(CV_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(CV_SANITIZE)
  set(CV_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_compile_options(${CV_SANITIZE_FLAGS})
  add_link_options(${CV_SANITIZE_FLAGS})
endif()
