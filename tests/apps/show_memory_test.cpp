// Each heap block the show takes, refused: the run ends with run-time error
// 203 naming the place. The command line reaches the blocks taken before
// the greetings' peak (orb_cli_test); the lens part's blocks come after the
// pages are freed and fit in less than that peak, so here the heap shrinks
// once the greetings are over, as if something else had taken the memory.
#include <gtest/gtest.h>

#include "driver/demo.h"
#include "platform/errors.h"
#include "platform/machine.h"

namespace {

TEST(ShowMemory, EachHeapBlockRefusedIsRuntimeError203AtItsPlace) {
  struct Case {
    size_t budget;
    bool from_the_credits_on;
    const char* place;
  } cases[] = {
      {63999, false, "AllocatePages (page 1)"}, {127999, false, "AllocatePages (page 2)"},
      {132899, false, "TitleZoomPart"},         {191999, false, "AddScratchPage"},
      {64799, true, "LensSetUp (LensTable)"},   {130335, true, "LensSetUp (LensPicture)"},
  };
  for (const Case& c : cases) {
    for (bool music : {false, true}) {
      platform::Machine pc({.heap_budget = c.from_the_credits_on ? platform::Heap::kDefaultBudget : c.budget});
      driver::Demo demo(pc, {.music = music});
      if (c.from_the_credits_on) {
        pc.SetHost({.retrace_begin = [&](const platform::Vga&) {
          if (demo.Timeline().size() == 6) pc.heap().Pool().SetBudget(c.budget);
        }});
      }
      try {
        demo.Run();
        ADD_FAILURE() << c.place << ": the show ran to its end";
      } catch (const platform::RuntimeError& e) {
        EXPECT_EQ(e.code(), 203);
        EXPECT_EQ(std::string(e.what()), std::string("Runtime error 203 at ") + c.place + ".");
      }
    }
  }
}

}  // namespace
