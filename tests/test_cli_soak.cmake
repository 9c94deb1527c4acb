add_dependencies(test_cli_soak vostral)
target_compile_definitions(test_cli_soak PRIVATE VOSTRAL_CLI="$<TARGET_FILE:vostral>")
# Minutes of work on a busy machine: run on its own with `make soak`.
set(TEST_PROPERTIES LABELS soak TIMEOUT 3600)
