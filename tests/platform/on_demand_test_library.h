#pragma once

extern "C" {
int klx_on_demand_sum(int a, int b);
// Declared, but the library has no such function.
int klx_on_demand_missing(int a);
}
