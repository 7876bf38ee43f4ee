// Two network namespaces of the test's own joined by a veth pair: "va" in
// the first (10.N.0.1), "vb" in the second (10.N.0.2), with fixed link
// addresses and neighbour entries both ways so that no ARP is needed, and
// loopback up in both. Removed with the object. `prefix` names them after
// the test (with the test's pid, so parallel runs never meet); `subnet` is N.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace halvane::test {

class NamespacePair {
 public:
  NamespacePair(const std::string& prefix, int subnet) {
    const std::string tag = std::to_string(::getpid());
    a_ = prefix + "-a-" + tag;
    b_ = prefix + "-b-" + tag;
    if (run("ip netns add " + a_) != 0) {
      reason_ = "cannot create a network namespace (needs root and iproute2)";
      return;
    }
    created_ = true;
    char mac[8];
    std::snprintf(mac, sizeof mac, "%02x", subnet & 0xff);
    const std::string net = "10." + std::to_string(subnet) + ".0.";
    const std::string macA = std::string("02:") + mac + ":00:00:00:01";
    const std::string macB = std::string("02:") + mac + ":00:00:00:02";
    if (run("ip netns add " + b_) != 0 ||
        run("ip -n " + a_ + " link add va address " + macA + " type veth peer name vb address " + macB + " netns " +
            b_) != 0 ||
        run("ip -n " + a_ + " addr add " + net + "1/24 dev va") != 0 ||
        run("ip -n " + b_ + " addr add " + net + "2/24 dev vb") != 0 ||
        run("ip -n " + a_ + " link set va up") != 0 || run("ip -n " + b_ + " link set vb up") != 0 ||
        run("ip -n " + a_ + " link set lo up") != 0 || run("ip -n " + b_ + " link set lo up") != 0 ||
        run("ip -n " + a_ + " neigh replace " + net + "2 lladdr " + macB + " dev va nud permanent") != 0 ||
        run("ip -n " + b_ + " neigh replace " + net + "1 lladdr " + macA + " dev vb nud permanent") != 0)
      reason_ = "cannot set up the veth pair between the namespaces (veth module missing?)";
  }
  ~NamespacePair() {
    if (created_) {
      run("ip netns del " + a_);
      run("ip netns del " + b_);
    }
  }
  NamespacePair(const NamespacePair&) = delete;
  NamespacePair& operator=(const NamespacePair&) = delete;

  bool ready() const { return reason_.empty(); }
  const std::string& reason() const { return reason_; }
  const std::string& a() const { return a_; }
  const std::string& b() const { return b_; }

 private:
  static int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

  std::string a_, b_, reason_;
  bool created_ = false;
};

}  // namespace halvane::test
