# The compiler and flags that name a build: the stored hashes hold for the build that wrote them.
string(STRIP "${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION} ${CMAKE_SYSTEM_PROCESSOR} ${CMAKE_BUILD_TYPE} ${CMAKE_CXX_FLAGS}"
       VOSTRAL_BUILD_FLAVOUR)
target_compile_definitions(${name} PRIVATE VOSTRAL_BUILD_FLAVOUR="${VOSTRAL_BUILD_FLAVOUR}")
# The stored renders are the baseline kernels' output; the wider kernels are held to them by
# test_dispatch_paths.
list(APPEND TEST_PROPERTIES ENVIRONMENT VOSTRAL_DSP_PATH=baseline)
