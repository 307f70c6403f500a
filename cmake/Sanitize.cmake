# -DCV_SANITIZE=ON builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer. Any undefined behaviour aborts the test that
# met it (no recovery), so CI sees it as a failure, not as a log line.
option(CV_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(CV_SANITIZE)
  set(CV_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_compile_options(${CV_SANITIZE_FLAGS})
  add_link_options(${CV_SANITIZE_FLAGS})
  # The test programs are unoptimised: most of their compile time went into
  # optimising assertion macros, and the code under test keeps the build's
  # own level. They stay instrumented, so the header code they instantiate
  # for the libraries is checked too.
  set(CV_SANITIZE_TEST_OPTIONS -O0)
endif()
