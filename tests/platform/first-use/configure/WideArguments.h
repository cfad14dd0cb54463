// A header whose function takes a 256-bit vector, which the first-use entries
// could not pass whole.
typedef double wide_doubles __attribute__((vector_size(32)));
double wide_sum(wide_doubles values);
