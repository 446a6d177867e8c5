// harness_echo CODE [ARGS...]: prints each argument, then how many bytes it
// could read from standard input, writes one line to stderr and ends with
// exit code CODE. check-wine-run.sh runs it through scripts/wine-run to prove
// that arguments, output, input and exit codes pass through as intended.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  for (int i = 2; i < argc; ++i) std::printf("arg:%s\n", argv[i]);
  // Given an endless input, this loop ends only if the runner closed it.
  long long bytes = 0;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;) bytes += static_cast<long long>(n);
  std::printf("stdin:%lld\n", bytes);
  std::fprintf(stderr, "to stderr\n");
  return argc > 1 ? std::atoi(argv[1]) : 0;
}
