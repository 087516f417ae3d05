// A library for the on-demand loading tests: nothing links it, they open it by its path.
extern "C" int klx_on_demand_sum(int a, int b) {
    return a + b;
}
