// Starting worker jobs: the argument vector of forkzirp, and the script
// itself with stand-in worker programs and a stand-in ssh on PATH. Node
// names that a shell would act on reach ssh as plain arguments; a job that
// fails makes forkzirp end with its number.
#include "driver/job_command.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "scratch_folder.hpp"
#include "search_path.hpp"
#include "support/whole_files.hpp"

namespace zirp {
namespace {

using test::program_dir;
using test::read_file;
using test::ScratchFolder;
using test::SearchPath;
using test::lines_of;
using Args = std::vector<std::string>;

TEST(ForkzirpArguments, Cases) {
  struct Case {
    JobPlan plan;
    int32_t NPROC;
    const char* nodes;
    Args argv;
  };
  const Case cases[] = {
      {{4, 8}, 8, "", {"forkzirp", "4", "8", "zirpsieve_par"}},
      {{3, 1}, 1, "", {"forkzirp", "3", "1", "zirpsieve"}},
      {{2, 4}, 4, " node1 node-2.lab", {"forkzirp", "2", "4", "zirpsieve_par", "node1", "node-2.lab"}},
      {{2, 1}, 1, " a;b  $(c) 'd\"", {"forkzirp", "2", "1", "zirpsieve", "a;b", "$(c)", "'d\""}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(forkzirp_arguments(c.plan, "zirpsieve", c.NPROC, c.nodes), c.argv) << c.nodes;
  }
}

void write_script(const std::filesystem::path& p, const std::string& text) {
  std::ofstream(p) << text;
  chmod(p.c_str(), 0755);
}

// Each copy records its job number and working directory, then waits until
// all three copies have started: sequential copies would never all start.
TEST(Forkzirp, StartsEveryCopyWithItsJobNumberAndWaitsForAll) {
  ScratchFolder bin(false);
  write_script(bin.path() / "fakework",
               "#!/bin/sh\n"
               "read n\n"
               "pwd > started_$n\n"
               "i=0\n"
               "while [ $i -lt 1000 ] && ! { [ -f started_1 ] && [ -f started_2 ] && "
               "[ -f started_3 ]; }; do sleep 0.01; i=$((i+1)); done\n"
               "[ $i -lt 1000 ] && echo $n > done_$n\n");
  ScratchFolder dir;
  SearchPath path({program_dir(), bin.path().string()});
  EXPECT_EQ(run_worker_jobs(forkzirp_arguments({3, 2}, "fakework", 1, "")), 0);
  for (int j = 1; j <= 3; ++j) {
    const std::string n = std::to_string(j);
    EXPECT_EQ(read_file(dir.path() / ("started_" + n)), dir.path().string() + "\n");
    EXPECT_EQ(read_file(dir.path() / ("done_" + n)), n + "\n") << "copy " << j;
  }
  EXPECT_FALSE(dir.exists("started_4"));
}

// Jobs 2 and 4 of five fail (one with a status, one killed): forkzirp
// still waits for every copy, names each failed job on standard error and
// ends with the number of the first; the driver's line names step and job.
TEST(Forkzirp, EndsWithTheFirstJobThatFailed) {
  ScratchFolder bin(false);
  write_script(bin.path() / "fakework",
               "#!/bin/sh\n"
               "read n\n"
               "case $n in 2) exit 3 ;; 4) kill -9 $$ ;; esac\n"
               "sleep 0.2\n"
               "echo $n > done_$n\n");
  ScratchFolder dir;
  SearchPath path({program_dir(), bin.path().string()});
  const Args argv = forkzirp_arguments({5, 1}, "fakework", 1, "");
  testing::internal::CaptureStderr();
  const int status = run_worker_jobs(argv);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 2);
  for (int j : {1, 3, 5}) EXPECT_TRUE(dir.exists("done_" + std::to_string(j))) << "job " << j;
  EXPECT_EQ(lines_of(err), (Args{" forkzirp: job 2 (fakework) ended with exit status 3",
                                    " forkzirp: job 4 (fakework) ended with exit status 137"}));
  EXPECT_EQ(failed_jobs_message("COLSPOT", argv, status),
            "STEP COLSPOT: JOB 2 OF 5 (fakework) FAILED");
}

// What stops a step when forkzirp itself fails.
TEST(FailedJobsMessage, ForkzirpItselfFailed) {
  const Args argv = forkzirp_arguments({3, 1}, "zirpmeasure", 1, "");
  EXPECT_EQ(failed_jobs_message("INTEGRATE", argv, 3),
            "STEP INTEGRATE: JOB 3 OF 3 (zirpmeasure) FAILED");
  EXPECT_EQ(failed_jobs_message("INTEGRATE", argv, 4),
            "STEP INTEGRATE: \"forkzirp\" ENDED WITH EXIT STATUS 4");
  EXPECT_EQ(failed_jobs_message("INTEGRATE", argv, 100),
            "STEP INTEGRATE: \"forkzirp\" ENDED WITH EXIT STATUS 100");
  EXPECT_EQ(failed_jobs_message("INTEGRATE", argv, 256 + 9),
            "STEP INTEGRATE: \"forkzirp\" ENDED BY SIGNAL 9");
  // forkzirp not on PATH.
  ScratchFolder empty(false);
  SearchPath path({empty.path().string()});
  setenv("PATH", empty.path().c_str(), 1);
  const int status = run_worker_jobs(argv);
  EXPECT_EQ(failed_jobs_message("INTEGRATE", argv, status),
            "STEP INTEGRATE: CANNOT START \"forkzirp\"");
}

// A stand-in ssh writes its standard input line and then each argument on
// a line of its own. Five jobs go round robin over three nodes whose names
// would each run a command if a shell ever read them; exactly five start.
TEST(Forkzirp, ClusterNodesReachSshAsPlainArguments) {
  ScratchFolder bin(false);
  write_script(bin.path() / "ssh",
               "#!/bin/sh\n"
               "read n\n"
               "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > ssh_$n\n");
  ScratchFolder dir;
  SearchPath path({program_dir(), bin.path().string()});
  const std::vector<std::string> nodes = {"a;touch${IFS}H1", "$(touch${IFS}H2)`touch${IFS}H3`",
                                          "-oProxyCommand=touch${IFS}H4'\"\\"};
  std::string CLUSTER_NODES;
  for (const std::string& n : nodes) CLUSTER_NODES += " " + n;

  EXPECT_EQ(run_worker_jobs(forkzirp_arguments({5, 1}, "zirpsieve", 1, CLUSTER_NODES)), 0);

  std::vector<std::string> started;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = e.path().filename().string();
    if (name.starts_with("ssh_")) started.push_back(name);
  }
  std::sort(started.begin(), started.end());
  EXPECT_EQ(started, (Args{"ssh_1", "ssh_2", "ssh_3", "ssh_4", "ssh_5"}));
  const std::string remote = "cd '" + dir.path().string() + "' && exec zirpsieve";
  for (int j = 1; j <= 5; ++j) {
    const Args expected = {"--", nodes[static_cast<size_t>(j - 1) % nodes.size()], remote};
    EXPECT_EQ(lines_of(read_file(dir.path() / ("ssh_" + std::to_string(j)))), expected)
        << "job " << j;
  }
  for (const char* f : {"H1", "H2", "H3", "H4"}) EXPECT_FALSE(dir.exists(f)) << f;
}

// A working directory with a quote in its name still reaches the remote
// shell as one word.
TEST(Forkzirp, QuotesTheWorkingDirectoryForTheRemoteShell) {
  ScratchFolder bin(false);
  write_script(bin.path() / "ssh",
               "#!/bin/sh\n"
               "read n\n"
               "eval \"set -- $(printf '%s' \"$3\" | sed 's/ && exec.*//')\"\n"
               "printf '%s\\n' \"$2\" > \"$OLDPWD_FILE\"\n");
  ScratchFolder outer;
  const std::filesystem::path odd = outer.path() / "it's $(here)";
  std::filesystem::create_directory(odd);
  std::filesystem::current_path(odd);
  const std::string record = (outer.path() / "seen").string();
  setenv("OLDPWD_FILE", record.c_str(), 1);
  {
    SearchPath path({program_dir(), bin.path().string()});
    run_worker_jobs(forkzirp_arguments({1, 1}, "zirpsieve", 1, " node"));
  }
  unsetenv("OLDPWD_FILE");
  std::filesystem::current_path(outer.path());
  EXPECT_EQ(read_file(record), odd.string() + "\n");
}

}  // namespace
}  // namespace zirp
