# Python's json parses back every document the JSON tests and the corpus program write
# (json_witness.py runs both; they record each document with the description of its value).
vek_add_env_target(util_json_witness SOURCES ${CMAKE_CURRENT_TEST_DIR}/json_witness_env.cpp)
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_test(NAME QALSysJSONWitness.PythonReadsEveryDocument
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_TEST_DIR}/json_witness.py
      $<TARGET_FILE:util_json_test> $<TARGET_FILE:util_json_witness>)
else()
  add_test(NAME QALSysJSONWitness.PythonReadsEveryDocument COMMAND ${CMAKE_COMMAND} -E false)
endif()
