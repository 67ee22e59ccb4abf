// vorn_cpu_time: runs a command and prints "elapsed-s cpu-s max-resident-kB" to a file, as
// /usr/bin/time -f '%e %U+%S %M' would, but with microseconds: GNU time prints hundredths,
// and a minute of playback costs a tenth or two of a second, so its rounding alone moved a
// ratio by several percent.
//
//   vorn_cpu_time OUTFILE COMMAND [ARGS...]
//
// The command's exit status is returned; its output goes where ours goes.
#include <chrono>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: vorn_cpu_time OUTFILE COMMAND [ARGS...]\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("vorn_cpu_time: fork");
        return 2;
    }
    if (child == 0) {
        ::execvp(argv[2], argv + 2);
        std::perror("vorn_cpu_time: exec");
        ::_exit(127);
    }
    int status = 0;
    rusage usage {};
    if (::wait4(child, &status, 0, &usage) < 0) {
        std::perror("vorn_cpu_time: wait");
        return 2;
    }
    const double elapsed
        = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    std::FILE* out = std::fopen(argv[1], "w");
    if (!out) {
        std::perror("vorn_cpu_time: output file");
        return 2;
    }
    std::fprintf(out, "%.3f %.6f %ld\n", elapsed, seconds(usage.ru_utime) + seconds(usage.ru_stime),
        usage.ru_maxrss);
    std::fclose(out);
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
