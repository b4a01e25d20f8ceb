# The example component (examples/VEKHostGreeter.cpp) built as a test component library,
# and the cases that load it: "TraceExtensionsType" is read once per process.
vek_add_env_target(objectmodel_example_env SOURCES ${CMAKE_CURRENT_TEST_DIR}/example_env.cpp
  LIBS Threads::Threads)
target_include_directories(objectmodel_example_env PRIVATE ${CMAKE_SOURCE_DIR}/examples)
vek_add_test_module(TstExampleGreeter SOURCES ${CMAKE_SOURCE_DIR}/examples/VEKHostGreeter.cpp
  FOR objectmodel_example_env)
vek_add_env_case(objectmodel_example_env ExampleGreeter.MetaClassesAreDescribedOnce
  ENV "TraceExtensionsType=1")
vek_add_env_case(objectmodel_example_env ExampleGreeter.GreetersOfManyThreads)
