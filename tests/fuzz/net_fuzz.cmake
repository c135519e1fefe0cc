# The netplay wire decoder's fuzz target: znet_proto.cpp with net_fuzz.cpp,
# compiled with clang like the disc targets and run by run_fuzz.sh for a
# fixed time from the seeds of make_net_seeds.py.
function(tessary_net_fuzz_target name seed_script dict max_len seconds)
  set(sources ${CMAKE_SOURCE_DIR}/runtime/net/znet_proto.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp)
  set(headers ${CMAKE_SOURCE_DIR}/runtime/net/znet_proto.h ${CMAKE_SOURCE_DIR}/runtime/base/fnv1a.h)
  if(fuzz_ok)
    set(fuzzer ${CMAKE_CURRENT_BINARY_DIR}/${name}er)
    add_custom_command(
      OUTPUT ${fuzzer}
      COMMAND ${TESSARY_FUZZ_CXX} -std=c++20 -g -O1
              -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
              -I${CMAKE_SOURCE_DIR}/runtime -I${CMAKE_SOURCE_DIR}/runtime/include
              ${sources} -o ${fuzzer}
      DEPENDS ${sources} ${headers}
      COMMENT "Building the ${name} target with clang"
      VERBATIM)
    add_custom_target(${name} ALL DEPENDS ${fuzzer})
    add_test(NAME ${name}
             COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/run_fuzz.sh ${fuzzer}
                     ${CMAKE_CURRENT_BINARY_DIR}/run-${name} ${CMAKE_CURRENT_SOURCE_DIR} ${seconds}
                     ${seed_script} ${dict} ${max_len})
  else()
    add_test(NAME ${name}
             COMMAND sh -c "echo 'clang++ with the libFuzzer runtime is not installed; skipping'; exit 77")
    set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS net TIMEOUT 300)
endfunction()
