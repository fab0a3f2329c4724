// vestara-spooler: the spooler as a per-user service with a command line in
// place of its window.
//   serve            run the queue service (one per user)
//   list [--watch]   the job list: row, status, job name, printer, print date
//   print N | cancel N | remove N   the buttons, for row N
//   quit             end the service (refused while a job prints)
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "printerctl/ZRMarskCommon/StdUtil.h"
#include "spooler/queue/Power.h"
#include "spooler/service/Protocol.h"
#include "spooler/service/Service.h"

namespace {

int Usage() {
  std::cerr << "usage: vestara-spooler serve | list [--watch] | print N | cancel N | remove N | quit\n";
  return 2;
}

int Ask(const zrspool::Request& r, bool show) {
  zrspool::Delivery delivery;
  const std::optional<std::string> reply =
      zrspool::SendRequest(zrspool::SocketPath(), zrspool::FormatRequest(r), 10000, &delivery);
  if (!reply) {
    if (!delivery.untrusted.empty()) std::cerr << "vestara-spooler: not talking to the service: " << delivery.untrusted << "\n";
    else if (delivery.sent) std::cerr << "vestara-spooler: the spooler service did not answer\n";
    else std::cerr << "vestara-spooler: the spooler service is not running\n";
    return 1;
  }
  if (reply->rfind("OK", 0) != 0) {
    std::cerr << "vestara-spooler: " << reply->substr(reply->find(' ') + 1);
    return 1;
  }
  if (show) std::cout << reply->substr(3) << std::flush;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  if (argc < 2) return Usage();
  const std::string verb = argv[1];
  if (verb == "serve" && argc == 2) {
    zrspool::ServiceOptions options;
    options.queue.strings = zrspool::Strings(ZRMarsk::StdUtil::GetModuleDir() + "spooler.strings");
    zrspool::InhibitorPower power;
    return zrspool::Serve(options, zrspool::SpoolerBackend(), power);
  }
  zrspool::Request r;
  if (verb == "list" && (argc == 2 || (argc == 3 && std::string(argv[2]) == "--watch"))) {
    r.kind = zrspool::Request::Kind::List;
    if (argc == 2) return Ask(r, true);
    // Redraw when the list changes, until interrupted.
    std::string last;
    for (;;) {
      const auto reply = zrspool::SendRequest(zrspool::SocketPath(), "LIST\n", 10000);
      if (!reply) return 1;
      if (*reply != last) {
        std::cout << "\033[H\033[2J" << reply->substr(3) << std::flush;
        last = *reply;
      }
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
  }
  if (verb == "quit" && argc == 2) {
    r.kind = zrspool::Request::Kind::Quit;
    return Ask(r, false);
  }
  if ((verb == "print" || verb == "cancel" || verb == "remove") && argc == 3) {
    const std::optional<zrspool::Request> parsed =
        zrspool::ParseRequest((verb == "print" ? "PRINT " : verb == "cancel" ? "CANCEL " : "REMOVE ") + std::string(argv[2]));
    if (!parsed) return Usage();
    return Ask(*parsed, false);
  }
  return Usage();
}
