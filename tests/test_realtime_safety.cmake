# The lock wrappers in this test must be seen by the bundle the test loads.
target_link_options(${name} PRIVATE -Wl,--export-dynamic-symbol=pthread_mutex_lock
                    -Wl,--export-dynamic-symbol=pthread_mutex_trylock)
target_link_libraries(${name} PRIVATE ${CMAKE_DL_LIBS})
