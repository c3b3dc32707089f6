// Classes for the debug-information cross-check: bases, an empty base,
// static and artificial members, a virtual base, a namespace.
struct Empty {};

struct Base {
  int base_value;
  short base_flags;
};

struct Derived : Base {  // a base's members come without a part of their own
  char own;
};

struct WithEmptyBase : Empty {  // an empty base adds no line
  int value;
};

struct Multiple : Base, WithEmptyBase {
  int mine;
};

struct Counter {
  static int instances;  // static members are left out
  static const int kLimit = 3;
  int count;
};
int Counter::instances = 4;  // the definition refers to the declaration

struct Node {
  static Node root;  // of its own type: never followed
  Node* next;
  int value;
};
Node Node::root = {nullptr, 1};

class Shape {
 public:
  virtual ~Shape() {}  // a vtable pointer: an artificial member
  int sides = 0;
};

class Square : public Shape {
 public:
  int side = 2;
};

struct Virtual : virtual Base {  // a virtual base has no constant offset
  int own_value;
};

template <typename T>
struct Box {
  T item;
  T spare[2];
};

union Either {
  int number;
  Derived derived;
};

namespace motors {
struct Gains {
  float p;
  float i;
};
Gains gains = {1.0f, 2.0f};
Derived derived_in_namespace;
namespace inner {
Counter nested_counter;
}
}  // namespace motors

Derived derived;
WithEmptyBase with_empty_base;
Multiple multiple;
Counter counter;
Square square;
Virtual with_virtual_base;
Box<Derived> box;
Either either;
Empty empty;
extern const Derived constant_derived;  // const, of external linkage
const Derived constant_derived{};

int main() {
  return derived.own + static_cast<int>(motors::gains.p) + Counter::instances + Node::root.value;
}
