// A global object whose value is only known at run time needs a constructor.
struct Counter {
  int n;
  Counter();
};
Counter counter;
int main(void) { return counter.n; }
