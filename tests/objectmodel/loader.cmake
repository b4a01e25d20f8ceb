# 32-bit ELF fixtures for the dependency walk, built with the system's assembler and
# linker (see fixtures/make_elf32_fixtures.cmake); binutils comes with the build's
# packages. Without a 32-bit capable toolchain the fixture tests fail.
find_program(VEK_AS_PROGRAM NAMES as)
find_program(VEK_LD_PROGRAM NAMES ld.bfd ld)
set(VEK_ELF32_TOOLS_WORK FALSE)
if(VEK_AS_PROGRAM AND VEK_LD_PROGRAM)
  set(probe ${CMAKE_CURRENT_BINARY_DIR}/elf32_probe)
  file(MAKE_DIRECTORY ${probe})
  file(WRITE ${probe}/probe.s "  .text\n")
  execute_process(COMMAND ${VEK_AS_PROGRAM} --32 -o ${probe}/probe.o ${probe}/probe.s
                  RESULT_VARIABLE as_rc OUTPUT_QUIET ERROR_QUIET)
  if(as_rc EQUAL 0)
    execute_process(COMMAND ${VEK_LD_PROGRAM} -m elf_i386 -shared -o ${probe}/probe.so
                            ${probe}/probe.o
                    RESULT_VARIABLE ld_rc OUTPUT_QUIET ERROR_QUIET)
    if(ld_rc EQUAL 0)
      set(VEK_ELF32_TOOLS_WORK TRUE)
    endif()
  endif()
endif()

if(VEK_ELF32_TOOLS_WORK)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/objectmodel_elf32)
  set(script ${CMAKE_CURRENT_TEST_DIR}/fixtures/make_elf32_fixtures.cmake)
  add_custom_command(OUTPUT ${out}/stamp
    COMMAND ${CMAKE_COMMAND} -DAS=${VEK_AS_PROGRAM} -DLD=${VEK_LD_PROGRAM} -DOUT=${out}
            -P ${script}
    DEPENDS ${script}
    COMMENT "32-bit ELF fixtures"
    VERBATIM)
  add_custom_target(objectmodel_elf32_fixtures DEPENDS ${out}/stamp)
  add_dependencies(objectmodel_loader_test objectmodel_elf32_fixtures)
  target_compile_definitions(objectmodel_loader_test PRIVATE VEK_ELF32_FIXTURES="${out}")
else()
  message(WARNING "No 32-bit capable as/ld: the ELF fixture tests will fail")
endif()
