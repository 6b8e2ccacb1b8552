// A stand-in worker for launcher tests. It is started as `zendry-test-child request result` and reads
// what to do from the request file: one command per line.
//   exit N            exit with status N
//   sleep S           sleep S seconds
//   alloc N           allocate and touch N bytes, then keep them
//   write N           write N bytes into "blob" beside the request
//   writedeep N       write N bytes into "sub/blob" beside the request
//   ignoreterm        ignore SIGTERM from now on
//   grandchild FILE   start a process in our group that sleeps for a minute and write its pid to FILE
//   result TEXT       write TEXT to the result path
//   killgroup         end the whole group with SIGKILL, as the worker's own watch does
//   memorystop        leave the worker's memory-stop marker beside the request, then killgroup
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) return 64;
    std::ifstream in(argv[1]);
    const std::string folder = std::string(argv[1]).substr(0, std::string(argv[1]).rfind('/'));
    std::string line;
    std::vector<char*> held;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string cmd;
        words >> cmd;
        if (cmd == "exit") {
            int code = 0;
            words >> code;
            return code;
        } else if (cmd == "sleep") {
            double s = 0;
            words >> s;
            usleep(static_cast<useconds_t>(s * 1e6));
        } else if (cmd == "alloc") {
            size_t n = 0;
            words >> n;
            char* p = static_cast<char*>(std::malloc(n));
            if (!p) return 70;
            for (size_t i = 0; i < n; i += 4096) p[i] = 1;
            held.push_back(p);
        } else if (cmd == "write" || cmd == "writedeep") {
            size_t n = 0;
            words >> n;
            std::string dir = folder;
            if (cmd == "writedeep") {
                dir += "/sub";
                mkdir(dir.c_str(), 0700);
            }
            std::ofstream out(dir + "/blob", std::ios::binary);
            std::string chunk(65536, 'x');
            for (size_t w = 0; w < n; w += chunk.size()) out.write(chunk.data(), static_cast<std::streamsize>(std::min(chunk.size(), n - w)));
        } else if (cmd == "ignoreterm") {
            signal(SIGTERM, SIG_IGN);
        } else if (cmd == "grandchild") {
            std::string file;
            words >> file;
            const pid_t child = fork();
            if (child == 0) {
                signal(SIGTERM, SIG_IGN);
                sleep(60);
                _exit(0);
            }
            std::ofstream(file) << child;
        } else if (cmd == "killgroup" || cmd == "memorystop") {
            if (cmd == "memorystop") std::ofstream(folder + "/memory-stop");
            kill(-getpid(), SIGKILL);
        } else if (cmd == "result") {
            std::string rest;
            std::getline(words, rest);
            std::ofstream(argv[2]) << rest;
        }
    }
    return 0;
}
