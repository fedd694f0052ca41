// The binding runtime and its declarative layer, seen from scripts: argument checks and their error
// texts, conversions, results, overloads, boxes, ownership and collection.
#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>
#include <string>
#include <vector>

#include "script/Binding.h"
#include "script/LuaCall.h"
#include "support/LuaChunk.h"

namespace {

// A plain value record: it is passed by value, returned by value, and bound with the + and ==
// operators.
struct Point {
  double x = 0;
  double y = 0;
  Point() = default;
  Point(double x, double y) : x(x), y(y) {}
};

Point AddPoints(const Point& a, const Point& b) { return Point(a.x + b.x, a.y + b.y); }
bool SamePoint(const Point& a, const Point& b) { return a.x == b.x && a.y == b.y; }

struct Shape {
  // Counts Shape objects alive, copies included. Tests compare it with liveBefore to detect leaked
  // objects or objects deleted too early.
  static inline int live = 0;
  Shape() { ++live; }
  Shape(const Shape&) { ++live; }
  virtual ~Shape() { --live; }
  virtual std::string Name() const { return "shape"; }
  double size = 1;
  Point origin;
  // A const member: the script's read gives its value, and an assignment lands in the object's
  // peer table instead, as one case checks.
  const int sides = 0;
};

struct Square : Shape {
  Square() = default;
  explicit Square(double side) { size = side; }
  std::string Name() const override { return "square"; }
};

struct Circle : Shape {
  std::string Name() const override { return "circle"; }
};

// Derives from Shape in C++ but has no script base.
struct Badge : Shape {
  std::string Name() const override { return "badge"; }
};

// The getter and setter of the "scaled" property work in tenths: setting 50 stores x = 5, and
// reading gives x * 10.
double PointScaled(const Point& point) { return point.x * 10; }
void SetPointScaled(Point& point, double value) { point.x = value / 10; }

struct Row {
  double cells[4] = {0, 0, 0, 0};
};
// Indexes run from 1 to 4, as in Lua. Other indexes read 0, and writes to them are ignored.
double RowCell(const Row& row, int index) { return index >= 1 && index <= 4 ? row.cells[index - 1] : 0; }
void SetRowCell(Row& row, int index, double value) {
  if (index >= 1 && index <= 4) row.cells[index - 1] = value;
}

// Every argument kind and result kind in one class.
struct Probe {
  // The object from the latest Make; TearDown deletes it unless a test clears it.
  Square* last = nullptr;
  std::string Text(const std::string& text) { return "[" + text + "]"; }
  double Number(double value) { return value; }
  int Integer(int value) { return value; }
  bool Flag(bool value) { return value; }
  std::string CText(const char* text) { return text ? text : "(null)"; }
  Shape* Pass(Shape* shape) { return shape; }
  std::string NameOf(Shape* shape) { return shape->Name(); }
  double Sum(Point point) { return point.x + point.y; }
  Point Moved(const Point& point, double dx) { return Point(point.x + dx, point.y); }
  std::string Defaults(int count, bool loud, std::string word) {
    return std::to_string(count) + (loud ? "!" : ".") + word;
  }
  double Whole(int64_t value) { return static_cast<double>(value); }
  double Count(uint16_t value) { return value; }
  // Objects handed over through Keep, deleted by TearDown. A Keep(nil) call appends a null
  // pointer.
  std::vector<Shape*> kept;
  void Keep(Shape* shape) { kept.push_back(shape); }
  // Reference parameters come back to the script as extra results after "done".
  std::string Echo(std::string& text, int& count) {
    text += "+";
    count += 1;
    return "done";
  }
  // Bound with Owned, so the script side owns and deletes the new Square.
  Square* Make() { return last = new Square(); }
  Shape* Last() { return last; }
  void Throw() { throw std::runtime_error("boom"); }
  static double Twice(double value) { return value * 2; }
};
// Both free functions are bound under the name "Over". The later binding is tried first, and the
// earlier one is the fallback that raises on failure.
std::string OverText(Probe&, const std::string&) { return "text"; }
std::string OverNumber(Probe&, double) { return "number"; }

// A class whose script base does not start it.
struct Tag {
  virtual ~Tag() = default;
  int tag = 0;
};
// Tag comes first among the bases, so the Shape base is not at the start of Tagged; the death test
// relies on this.
struct Tagged : Tag, Shape {};

}  // namespace

// Gives each C++ type the script name that registration, pushes and casts use.
QUORVEL_SCRIPT_TYPE(Point, "Point");
QUORVEL_SCRIPT_TYPE(Shape, "Shape");
QUORVEL_SCRIPT_TYPE(Square, "Square");
QUORVEL_SCRIPT_TYPE(Row, "Row");
QUORVEL_SCRIPT_TYPE(Circle, "Circle");
QUORVEL_SCRIPT_TYPE(Badge, "Badge");
QUORVEL_SCRIPT_TYPE(Probe, "Probe");
QUORVEL_SCRIPT_TYPE(Tagged, "Tagged");

namespace {

// Classes declared between BeginModule(L, nullptr) and EndModule become globals such as Point and
// Square. Probe gets no constructor and no kDeletes, so Probe() is not callable and
// takeownership(probe) is refused.
void RegisterTestClasses(lua_State* L) {
  tolua::Open(L);
  tolua::BeginModule(L, nullptr);
  // The ".add" and ".eq" methods act as the + and == operators, as the operator cases show.
  script::Class<Point>(L, "Point", script::kDeletes)
      .Constructor<Point()>()
      .Constructor<Point(double, double)>()
      .Variable<&Point::x>("x")
      .Variable<&Point::y>("y")
      .Property<&PointScaled, &SetPointScaled>("scaled")
      .Property<&PointScaled>("scaledOnly")
      .Method<&AddPoints>(".add")
      .Method<&SamePoint>(".eq");
  script::Class<Shape>(L, "Shape", script::kDeletes)
      .Constructor<Shape()>()
      .Delete()
      .Method<&Shape::Name>("Name")
      .Variable<&Shape::size>("size")
      .Variable<&Shape::origin>("origin")
      .Variable<&Shape::sides>("sides");
  script::Class<Square, Shape>(L, "Square", script::kDeletes)
      .Constructor<Square()>()
      .Constructor<Square(double)>()
      .Delete();
  script::Class<Circle, Shape>(L, "Circle", script::kDeletes).Constructor<Circle()>();
  // Badge has no script base, but CastFrom<Shape> lets a Shape box that holds a Badge be cast to
  // Badge.
  script::Class<Badge>(L, "Badge", script::kDeletes).Constructor<Badge()>().Method<&Badge::Name>("Name").CastFrom<Shape>();
  // Geti and Seti give integer indexing, so r[2] = 7 calls SetRowCell with index 2.
  script::Class<Row>(L, "Row", script::kDeletes)
      .Constructor<Row()>()
      .Geti<&RowCell>()
      .Seti<&SetRowCell>();
  script::Class<Probe>(L, "Probe")
      .Method<&Probe::Text>("Text")
      .Method<&Probe::Number>("Number")
      .Method<&Probe::Integer>("Integer")
      .Method<&Probe::Flag>("Flag")
      .Method<&Probe::CText>("CText")
      .Method<&Probe::Pass>("Pass")
      .Method<&Probe::NameOf, script::NotNil<1>>("NameOf")
      .Method<&Probe::Sum>("Sum")
      .Method<&Probe::Moved>("Moved")
      .Method<&Probe::Defaults, script::Default<2, true>, script::Default<3, script::Text("go")>>("Defaults")
      .Method<&Probe::Whole>("Whole")
      .Method<&Probe::Count>("Count")
      .Method<&Probe::Keep, script::HandedOver<1>>("Keep")
      .Method<&Probe::Echo>("Echo")
      .Method<&Probe::Make, script::Owned>("Make")
      .Method<&Probe::Last>("Last")
      .Method<&Probe::Throw>("Throw")
      .Method<&OverText>("Over")
      .Method<&OverNumber>("Over")
      .Static<&Probe::Twice>("Twice");
  tolua::EndModule(L);
}

class BindingTest : public ::testing::Test {
 protected:
  // Each test gets a fresh state with the classes registered and probe pushed as a host object.
  // liveBefore is read after that setup.
  void SetUp() override {
    L = luaL_newstate();
    luaL_openlibs(L);
    RegisterTestClasses(L);
    script::Push(L, &probe);
    lua_setglobal(L, "probe");
    liveBefore = Shape::live;
  }
  // The state closes first so its finalizers run, and then the objects the host still holds are
  // deleted.
  void TearDown() override {
    lua_close(L);
    delete probe.last;
    for (Shape* shape : probe.kept) delete shape;
  }

  // Runs a chunk: its results joined by "|", or "error: " and the error text.
  std::string Run(const std::string& chunk) { return testsupport::RunChunk(L, chunk); }

  lua_State* L = nullptr;
  Probe probe;
  int liveBefore = 0;
};

using testsupport::ArgError;
using testsupport::ValueError;
using Case = testsupport::ChunkCase;

TEST_F(BindingTest, ArgumentKindsAcceptTheirValuesAndRaiseTheirErrors) {
  // Worked conversions from these cases: Integer truncates toward zero (2.9 gives 2), clamps
  // 4294967295 to 2147483647 and sends NaN to 0, and int results return as floats. Whole clamps to
  // the int64 range, and Count clamps -5 to 0 and 1e20 to 65535.
  const Case cases[] = {
      // text
      {"return probe:Text('a')", "[a]"},
      {"return probe:Text(12)", "[12]"},
      {"return probe:Text(nil)", "[]"},
      {"return probe:Text()", ArgError("Text", 2, "[no object]", "string")},
      {"return probe:Text('a', 3)", ArgError("Text", 3, "number", "[no object]")},
      {"return probe:Text({})", ArgError("Text", 2, "table", "string")},
      {"return probe:CText(nil)", "(null)"},
      // number
      {"return probe:Number(1.5)", "1.5"},
      {"return probe:Number('12')", "12.0"},
      {"return probe:Number(nil)", ArgError("Number", 2, "nil", "number")},
      {"return probe:Number()", ArgError("Number", 2, "[no object]", "number")},
      {"return probe:Number(1, 2)", ArgError("Number", 3, "number", "[no object]")},
      {"return probe:Number(true)", ArgError("Number", 2, "boolean", "number")},
      {"return probe:Integer(2.9), probe:Integer(-2.9), probe:Integer(4294967295)", "2.0|-2.0|2147483647.0"},
      // one number rule: NaN gives 0, huge values are clamped to the target's range
      {"return probe:Integer(0/0), probe:Integer(1e300), probe:Integer(-1e300), probe:Integer(math.mininteger)",
       "0.0|2147483647.0|-2147483648.0|-2147483648.0"},
      {"return probe:Whole(1e300), probe:Whole(-1e300), probe:Whole(0/0), probe:Whole(-7.9)",
       "9.2233720368548e+18|-9.2233720368548e+18|0.0|-7.0"},
      {"return probe:Count(-5), probe:Count(1e20)", "0.0|65535.0"},
      {"return math.type(probe:Integer(3))", "float"},
      // boolean
      {"return probe:Flag(true), probe:Flag(nil)", "true|false"},
      {"return probe:Flag()", ArgError("Flag", 2, "[no object]", "boolean")},
      {"return probe:Flag(1)", ArgError("Flag", 2, "number", "boolean")},
      // object, nil allowed
      {"return probe:Pass(Square.new_local(Square)):Name()", "square"},
      {"return probe:Pass(nil)", "nil"},
      {"return probe:Pass()", ArgError("Pass", 2, "[no object]", "Shape")},
      {"return probe:Pass(Point(1, 2))", ArgError("Pass", 2, "Point", "Shape")},
      {"return probe:Pass(Square, 1)", ArgError("Pass", 2, "class Square", "Shape")},
      // object that must be there
      {"return probe:NameOf(Shape())", "shape"},
      {"return probe:NameOf(nil)", ArgError("NameOf", 2, "nil", "Shape")},
      // record by value
      {"return probe:Sum(Point(1, 2))", "3.0"},
      {"return probe:Sum(nil)", ArgError("Sum", 2, "nil", "value")},
      {"return probe:Sum(5)", ArgError("Sum", 2, "number", "Point")},
      // defaults fill what is left out, and only that
      {"return probe:Defaults(3)", "3!go"},
      {"return probe:Defaults(3, false, 'stop')", "3.stop"},
      {"return probe:Defaults()", ArgError("Defaults", 2, "[no object]", "number")},
      // texts and numbers taken by reference come back after the result
      {"return probe:Echo('a', 1)", "done|a+|2.0"},
      // class table of a static function
      {"return Probe:Twice(3)", "6.0"},
      {"return Probe.Twice(3)", ArgError("Twice", 1, "number", "Probe")},
      // self
      {"return probe.Text(nil, 'a')", "error: invalid 'self' in function 'Text'"},
      {"return probe.Text(5, 'a')", ArgError("Text", 1, "number", "Probe")},
      {"local s = Shape.new(Shape) s:delete() return s:Name()", "error: invalid 'self' in function 'Name'"},
      {"local s = Shape.new(Shape) s:delete() return s.size", "error: invalid 'self' in accessing variable 'size'"},
      // a host exception becomes a script error
      {"return probe:Throw()", "error: error in function 'Throw': boom"},
      // overloads: the later one first, then the earlier one, whose error is raised
      {"return probe:Over(1), probe:Over('12'), probe:Over('a')", "number|number|text"},
      {"return probe:Over({})", ArgError("Over", 2, "table", "string")},
      {"return Point.new(Point, 'x')", ArgError("new", 2, "string", "[no object]")},
      // variables
      {"local s = Shape() s.size = 3 return s.size", "3.0"},
      {"local s = Shape() s.size = 'x'", ValueError("string", "number")},
      {"local s = Shape() s.origin = nil", ValueError("nil", "value")},
      {"local s = Shape() s.origin = Point(4, 5) return s.origin.y", "5.0"},
      {"local s = Shape() local before = s.sides s.sides = 4 return before, rawget(tolua.getpeer(s), 'sides')",
       "0.0|4"},
      {"local r = Row() r[2] = 7 return r[2], r[1]", "7.0|0.0"},
      {"local p = Point(1, 2) p.scaled = 50 return p.x, p.scaled", "5.0|50.0"},
      {"local p = Point(1, 2) p.scaled = 'x'", ValueError("string", "number")},
      {"local p = Point(1, 2) local before = p.scaledOnly p.scaledOnly = 3 return before, p.x", "10.0|1.0"},
      {"return Point.scaled", "error: invalid 'self' in accessing variable 'scaled'"},
      // results
      {"local p = probe:Moved(Point(1, 2), 3) return p.x, p.y, tolua.type(p)", "4.0|2.0|Point"},
      {"return tolua.type(Square), tolua.type(Square()), tolua.type({}), tolua.type(1)",
       "class Square|Square|table|number"},
      {"local s = Square() return s == probe:Pass(s), s == Square(), rawequal(Square(2), Square(2))",
       "true|false|false"},
      {"return Square.Name, Square():Name()", "nil|square"},
      {"return Square(2).size", "2.0"},
      {"return Square.new(Square, 2, 3)", ArgError("new", 2, "number", "[no object]")},
      {"return Shape.nothing", "nil"},
      {"return Point.x", "error: invalid 'self' in accessing variable 'x'"},
      {"Square.extra = 5 return rawget(Square, 'extra')", "5"},
      {"return Probe()", "error: Attempt to call a non-callable object."},
      // operators found in the class chain
      {"local p = Point(1, 2) + Point(3, 4) return p.x, p.y, Point(1, 2) == Point(1, 2), Point(1, 2) == Point()",
       "4.0|6.0|true|false"},
      {"return 1 + Point(1, 2)", "error: Attempt to perform operation on an invalid operand"},
      {"return Shape() + Shape()", "error: Attempt to perform operation on an invalid operand"},
  };
  // Every case must leave the stack height as it was, on success and on error alike.
  for (const Case& c : cases) {
    const int top = lua_gettop(L);
    EXPECT_EQ(Run(c.chunk), c.expected) << c.chunk;
    EXPECT_EQ(lua_gettop(L), top) << c.chunk;
  }
  // After a full collection, every Shape these chunks made and did not delete explicitly has been
  // deleted, bringing the count back to liveBefore.
  lua_gc(L, LUA_GCCOLLECT, 0);
  EXPECT_EQ(Shape::live, liveBefore);
}

TEST_F(BindingTest, OneBoxPerObjectKeepsScriptFields) {
  Square square;
  // Turns a light userdata address into Square* and then Shape*, and pushes it under the base
  // type, to test box reuse for one object.
  lua_pushcfunction(L, [](lua_State* state) {
    script::Push(state, static_cast<Shape*>(static_cast<Square*>(lua_touserdata(state, 1))));
    return 1;
  });
  lua_setglobal(L, "asShape");
  script::Push(L, &square);
  lua_setglobal(L, "square");
  lua_pushlightuserdata(L, &square);
  lua_setglobal(L, "address");
  // The push under Shape finds the box made by pushing square. It is the same value, carries the
  // same script field, and keeps the type Square.
  EXPECT_EQ(Run("local a = asShape(address) a.note = 'kept' return rawequal(a, square), square.note, tolua.type(a)"),
            "true|kept|Square");
  // A box made under the base class takes the derived class when pushed as it, and keeps it afterwards.
  EXPECT_EQ(Run("square = nil collectgarbage() local a = asShape(address) local t1 = tolua.type(a) "
                "local b = tolua.cast(a, 'Square') local t2 = tolua.type(a) "
                "return t1, rawequal(a, b), t2, tolua.type(asShape(address))"),
            "Shape|true|Square|Square");
  // Casting nil, or casting with no type name, gives nil; isnull is false for a live boxed object.
  EXPECT_EQ(Run("return tolua.cast(nil, 'Square'), tolua.cast(asShape(address)), tolua.isnull(asShape(address))"),
            "nil|nil|false");
}

// A light userdata is an address from the host: it casts only through a live box of the runtime for that
// address, and only to a type that box's object is. Any other address (a timer handle, an integer) gives nil,
// never an object made up at that address.
TEST_F(BindingTest, LightUserdataCastsOnlyThroughALiveBox) {
  Square square;
  int handle = 0;
  // Three light userdata: the address of a Square with no box yet, the address of a plain int, and
  // the integer 1.
  for (auto [name, address] : {std::pair{"address", static_cast<void*>(&square)}, std::pair{"handle", static_cast<void*>(&handle)},
                               std::pair{"one", reinterpret_cast<void*>(1)}}) {
    lua_pushlightuserdata(L, address);
    lua_setglobal(L, name);
  }
  const Case before[] = {
      {"return tolua.cast(handle, 'Square'), tolua.cast(one, 'Shape'), tolua.cast(one, 'Point')", "nil|nil|nil"},
      {"return tolua.cast(address, 'Square')", "nil"},  // no box for it yet
  };
  for (const Case& c : before) EXPECT_EQ(Run(c.chunk), c.expected) << c.chunk;
  // Pushing square creates the live box that later casts of address resolve to.
  script::Push(L, &square);
  lua_setglobal(L, "square");
  const Case after[] = {
      {"return rawequal(tolua.cast(address, 'Square'), square), rawequal(tolua.cast(address, 'Shape'), square)",
       "true|true"},
      {"return tolua.cast(address, 'Point'), tolua.cast(address), tolua.cast(handle, 'Square')", "nil|nil|nil"},
  };
  for (const Case& c : after) EXPECT_EQ(Run(c.chunk), c.expected) << c.chunk;
}

TEST_F(BindingTest, NewObjectsStayAndLocalObjectsAreCollected) {
  // Objects from new stay after collection; new_local objects and those made by calling the class
  // do not, so the count rises by exactly 10.
  EXPECT_EQ(Run("kept = {} for i = 1, 10 do kept[i] = Square.new(Square) end "
                "for i = 1, 10 do Square.new_local(Square) Square() end"),
            "");
  lua_gc(L, LUA_GCCOLLECT, 0);
  EXPECT_EQ(Shape::live, liveBefore + 10);
  // A new object is taken once; the second call reports false because the collector already owns
  // it.
  EXPECT_EQ(Run("local s = kept[1] return tolua.takeownership(s), tolua.takeownership(s)"), "true|false");
  // Release undoes a take once and then reports false; probe, pushed by the host, cannot be taken.
  EXPECT_EQ(Run("local s = kept[2] tolua.takeownership(s) return tolua.releaseownership(s), "
                "tolua.releaseownership(s), tolua.takeownership(probe)"),
            "true|false|false");
  // kept[1] now belongs to the collector, so dropping it and collecting deletes it, leaving 9
  // extra objects.
  EXPECT_EQ(Run("kept[1] = nil"), "");
  lua_gc(L, LUA_GCCOLLECT, 0);
  EXPECT_EQ(Shape::live, liveBefore + 9);
  // The nine remaining objects are deleted explicitly; isnull then reports the deleted box as
  // null.
  EXPECT_EQ(Run("for i = 2, 10 do kept[i]:delete() end return tolua.isnull(kept[2])"), "true");
  EXPECT_EQ(Shape::live, liveBefore);
}

TEST_F(BindingTest, CastsGiveNilForATypeTheObjectIsNot) {
  // Casting follows the object's real class: up to a base keeps the same box and its derived type,
  // down succeeds only when the object is that class, and an unknown name gives nil.
  const Case cases[] = {
      {"local s = Shape() return tolua.type(tolua.cast(Square(), 'Shape'))", "Square"},
      {"local s = Square() local b = tolua.cast(s, 'Shape') return rawequal(s, b), tolua.type(b)", "true|Square"},
      // a box pushed as its base comes back as the derived class only when the object is one
      {"return tolua.type(tolua.cast(probe:Pass(Square()), 'Square'))", "Square"},
      {"return tolua.cast(probe:Pass(Circle()), 'Square')", "nil"},
      {"return tolua.cast(Shape(), 'Square'), tolua.cast(Shape(), 'const Square')", "nil|nil"},
      {"return tolua.type(tolua.cast(tolua.cast(Square(), 'const Shape'), 'const Square'))", "Square"},
      // unrelated classes, and a class of another family that declares the C++ base
      {"return tolua.cast(Point(1, 2), 'Shape'), tolua.cast(Square(), 'Point')", "nil|nil"},
      {"return tolua.cast(Badge(), 'Shape') ~= nil, tolua.cast(Square(), 'Badge')", "true|nil"},
      {"return tolua.cast(tolua.cast(Badge(), 'Shape'), 'Badge'):Name()", "badge"},
      {"return tolua.cast(Square(), 'Nothing')", "nil"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.chunk), c.expected) << c.chunk;
}

TEST_F(BindingTest, TakeOwnershipOnlyOfObjectsThatScriptsMadeAndNobodyHolds) {
  // A host object, a collected copy and a kept object are refused; a `new` object that nobody holds is taken.
  Square host;
  script::Push(L, &host);
  lua_setglobal(L, "host");
  // The host's object, an object the collector already owns and an object handed to Keep are
  // refused; only made, unheld and made by new, is taken.
  EXPECT_EQ(Run("local made = Square.new(Square) local held = Square.new(Square) probe:Keep(held) "
                "return tolua.takeownership(host), tolua.takeownership(Square()), "
                "tolua.takeownership(held), tolua.takeownership(made)"),
            "false|false|false|true");
  // A `new_local` object handed to the holder is no longer the collector's.
  EXPECT_EQ(Run("probe:Keep(Square.new_local(Square)) probe:Keep(nil) collectgarbage() "
                "return probe.kept"),
            "nil");
  lua_gc(L, LUA_GCCOLLECT, 0);
  // The live objects are held, the handed-over new_local Square, and host; made was taken by the
  // collector and deleted.
  EXPECT_EQ(Shape::live, liveBefore + 3);  // two kept, and the host's
  EXPECT_EQ(probe.kept.size(), 3u);
}

TEST_F(BindingTest, CollectionKeepsUpUnderMemoryPressure) {
  // No explicit collection: Lua's own pace must delete unreferenced objects while the loop runs.
  EXPECT_EQ(Run("for i = 1, 50000 do local s = Square.new_local(Square) s.tag = i end"), "");
  EXPECT_LT(Shape::live, liveBefore + 50000);
  lua_gc(L, LUA_GCCOLLECT, 0);
  EXPECT_EQ(Shape::live, liveBefore);
}

TEST_F(BindingTest, ObjectPushedAgainWhileItsOldBoxAwaitsFinalizingSurvives) {
  // Lua clears the weak box entry before running finalizers, so the table finalizer (run before the box's,
  // as it was created later) pushes the object into a new box; the old box must not delete it then.
  EXPECT_EQ(Run("local owned = probe:Make() "
                "setmetatable({}, {__gc = function() again = probe:Last() end}) "
                "owned = nil collectgarbage() "
                "return again:Name(), tolua.type(again)"),
            "square|Shape");
  // again holds the object through a new box typed Shape, since Last returns Shape*. The old box
  // did not delete it, so one extra object remains.
  EXPECT_EQ(Shape::live, liveBefore + 1);
  EXPECT_EQ(Run("again = nil collectgarbage()"), "");
  // The new box deleted the object, bringing the count back to liveBefore.
  EXPECT_EQ(Shape::live, liveBefore);
  // Cleared because the object is already deleted, so TearDown must not delete it again.
  probe.last = nullptr;
}

TEST_F(BindingTest, UnregisteredTypePushesNil) {
  const int top = lua_gettop(L);
  // An unregistered type name still takes one stack slot, holding nil.
  tolua_pushusertype(L, &probe, "Unknown");
  EXPECT_TRUE(lua_isnil(L, -1));
  EXPECT_EQ(lua_gettop(L), top + 1);
  lua_settop(L, top);
}

TEST_F(BindingTest, PeerTables) {
  // Fields of a peer table read as fields of the object; clearing the peer removes them, and
  // getpeer then gives nil.
  EXPECT_EQ(Run("local s = Shape() local p = {color = 'red'} tolua.setpeer(s, p) "
                "local seen = s.color tolua.setpeer(s, nil) return seen, s.color, tolua.getpeer(s)"),
            "red|nil|nil");
  // setpeer accepts only userdata as its first argument.
  EXPECT_EQ(Run("tolua.setpeer({}, {})"), "error: Invalid argument #1 to setpeer: userdata expected.");
  // After tolua.inherit, a plain table is accepted where NameOf requires a Shape, and it reaches
  // the Square.
  EXPECT_EQ(Run("local t = {} tolua.inherit(t, Square()) return probe:NameOf(t)"), "square");
}

TEST_F(BindingTest, IsNullWithoutAnArgumentIsTrue) {
  // The slot above the arguments still holds a light userdata that an earlier block left there.
  lua_pushlightuserdata(L, &probe);
  lua_setglobal(L, "address");
  // probeSlot leaves ud in stack slots through dead locals and then calls isnull with no
  // arguments. isnull must count zero arguments instead of reading that leftover slot.
  EXPECT_EQ(Run("local isnull = tolua.isnull "
                "local function probeSlot(ud) do local a, b = ud, ud end local r = isnull() return r end "
                "return probeSlot(address), isnull(address), isnull(nil)"),
            "true|false|true");
}

using BindingDeathTest = BindingTest;

TEST_F(BindingDeathTest, BaseClassMustStartItsDerivedClass) {
  // Shape is not the first base of Tagged, so this registration aborts with the quoted message.
  EXPECT_DEATH((script::Class<Tagged, Shape>(L, "Tagged")), "must start its derived class");
}

}  // namespace
