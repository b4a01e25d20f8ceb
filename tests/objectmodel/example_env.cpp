// The example component as users copy it, loaded on demand from the test component
// library TstExampleGreeter: its metaclasses are described once, however often they are
// asked for, and its components work on many threads at once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "VEKComponentCreation.h"
#include "VEKHostGreeter.h"
#include "support/TestSupport.h"

namespace {

void DeclareGreeter() {
  ASSERT_NE(AddDictionary("VEKHostGreeter", "VEKICreateInstance", "TstExampleGreeter", nullptr,
                          nullptr, nullptr, nullptr, 1, 0, 2, nullptr, nullptr),
            nullptr);
}

// One greeter made, asked to greet twice and released; its greeting.
std::string GreetOnce() {
  void* answer = nullptr;
  if (VEKInstantiateComponent("VEKHostGreeter", IID_VEKHostIGreeter, &answer) != S_OK)
    return "not created";
  auto* greeter = static_cast<VEKHostIGreeter*>(static_cast<IUnknown*>(answer));
  char text[128];
  greeter->Greet("test", text, sizeof text);
  greeter->Greet("test", text, sizeof text);
  const std::string greeting = greeter->Count() == 2 ? text : "miscounted";
  greeter->Release();
  return greeting;
}

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

}  // namespace

// The data extension's registered form does not match its kind, which "TraceExtensionsType"
// reports each time the metaclass is described: once.
TEST(ExampleGreeter, MetaClassesAreDescribedOnce) {
  const char* trace = std::getenv("TraceExtensionsType");
  ASSERT_TRUE(trace && std::strcmp(trace, "1") == 0) << "run by CTest with TraceExtensionsType=1";
  DeclareGreeter();
  vektest::CaptureStdout out;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(GreetOnce(), "Hello, test, from VEKHostGreeter");
  const std::string printed = out.Finish();
  EXPECT_EQ(Occurrences(printed, "[W] Data / Code  : VEKHost / VEKHostGreeterGreet / VEKHostGreeter\n"),
            1u)
      << printed;
}

// Once the first greeter has been made, threads make and use their own greeters at once.
TEST(ExampleGreeter, GreetersOfManyThreads) {
  DeclareGreeter();
  ASSERT_EQ(GreetOnce(), "Hello, test, from VEKHostGreeter");
  std::vector<std::thread> threads;
  std::vector<int> wrong(8, 0);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&wrong, t] {
      for (int i = 0; i < 2000; ++i)
        if (GreetOnce() != "Hello, test, from VEKHostGreeter") ++wrong[t];
    });
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}
