/*
 * Compiles and runs one small program and checks its single Out line: a function called in a for
 * loop, string joining, div, mod of a negative, a real product and a Boolean.
 */
#include "ScriptTestHost.h"

#include <gtest/gtest.h>

using namespace hv::script;
using namespace hv::script::test;

TEST(ScriptSmoke, HelloAndLoop) {
    auto r = RunScript(R"(
program Smoke;
var i, s: Integer; t: string;
function Sq(x: Integer): Integer;
begin
  Result := x * x;
end;
begin
  s := 0;
  for i := 1 to 10 do s := s + Sq(i);
  t := 'a' + 'b' + IntToStr(s);
  Out([s, t, 7 div 2, -7 mod 3, 1.5 * 2, True]);
end.
)");
    ASSERT_TRUE(r.Compiled) << r.FirstMessage();
    ASSERT_TRUE(r.Ran) << r.Error.Message;
    // 385 is 1² + … + 10²; -7 mod 3 gives -1 because the sign follows the dividend; 1.5 * 2 prints
    // as 3 under %.15g.
    EXPECT_EQ(r.Output, "385 ab385 3 -1 3 True\n");
}
