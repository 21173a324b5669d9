# Header-only helpers: a project's saved state (StateSupport.h), the processor
# made in-process (TestSupport.h) and fed blocks as a host feeds them
# (SignalSupport.h, which needs the real-time probe, coriel_realtime_probe),
# the built VST3 bundle loaded through the framework's hosting
# (Vst3BundleSupport.h), the message loop run by hand (MessageLoop.h) and a
# command line run through the shell (ShellCommand.h). Included by the
# portable builds too, whose corpus host (tests/sameness) uses them.
add_library(coriel_test_support INTERFACE)
target_include_directories(coriel_test_support INTERFACE "${CMAKE_CURRENT_LIST_DIR}")
