// Stand-in application for the start benchmark: records the moment it runs (realtime ns)
// in started.ns beside itself.
#include <chrono>
#include <fstream>
#include <string>

int main(int, char** argv) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  std::string dir = argv[0];
  dir = dir.substr(0, dir.find_last_of('/') + 1);
  std::ofstream(dir + "started.ns") << ns << "\n";
  return 0;
}
