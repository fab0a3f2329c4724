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
#include <optional>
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

// The service's reply, or nullopt (said why on standard error).
std::optional<std::string> Ask(const zrspool::Request& r) {
  zrspool::Delivery delivery;
  const std::optional<std::string> reply =
      zrspool::SendRequest(zrspool::SocketPath(), zrspool::FormatRequest(r), 10000, &delivery);
  if (!reply) {
    if (!delivery.untrusted.empty()) std::cerr << "vestara-spooler: not talking to the service: " << delivery.untrusted << "\n";
    else if (delivery.sent) std::cerr << "vestara-spooler: the spooler service did not answer\n";
    else std::cerr << "vestara-spooler: the spooler service is not running\n";
    return std::nullopt;
  }
  if (reply->rfind("OK", 0) != 0) {
    std::cerr << "vestara-spooler: " << reply->substr(reply->find(' ') + 1);
    return std::nullopt;
  }
  return reply;
}

// Every row, or the rows that came and a line saying the list was cut.
int ShowList(const std::string& reply) {
  const zrspool::ListReply list = zrspool::ParseListReply(reply);
  std::cout << list.rows << std::flush;
  if (list.complete) return 0;
  std::cerr << "vestara-spooler: the list was cut: " << list.received << " of " << list.announced << " rows came\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  if (argc < 2) return Usage();
  const std::string verb = argv[1];
  const std::string kExitAt = "--exit-for-testing=";
  if (verb == "serve" && (argc == 2 || (argc == 3 && std::string(argv[2]).rfind(kExitAt, 0) == 0))) {
    zrspool::ServiceOptions options;
    if (argc == 3) options.exitAtForTesting = std::string(argv[2]).substr(kExitAt.size());
    options.queue.strings = zrspool::Strings(ZRMarsk::StdUtil::GetModuleDir() + "spooler.strings");
    zrspool::InhibitorPower power;
    return zrspool::Serve(options, zrspool::SpoolerBackend(), power);
  }
  zrspool::Request r;
  if (verb == "list" && (argc == 2 || (argc == 3 && std::string(argv[2]) == "--watch"))) {
    r.kind = zrspool::Request::Kind::List;
    if (argc == 2) {
      const std::optional<std::string> reply = Ask(r);
      return reply ? ShowList(*reply) : 1;
    }
    // Redraw when the list changes, until interrupted.
    std::string last;
    for (;;) {
      const auto reply = zrspool::SendRequest(zrspool::SocketPath(), "LIST\n", 10000);
      if (!reply) return 1;
      if (*reply != last) {
        std::cout << "\033[H\033[2J" << std::flush;
        if (ShowList(*reply) != 0) return 1;
        last = *reply;
      }
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
  }
  if (verb == "quit" && argc == 2) {
    r.kind = zrspool::Request::Kind::Quit;
    return Ask(r) ? 0 : 1;
  }
  if ((verb == "print" || verb == "cancel" || verb == "remove") && argc == 3) {
    const std::optional<zrspool::Request> parsed =
        zrspool::ParseRequest((verb == "print" ? "PRINT " : verb == "cancel" ? "CANCEL " : "REMOVE ") + std::string(argv[2]));
    if (!parsed) return Usage();
    return Ask(*parsed) ? 0 : 1;
  }
  return Usage();
}
