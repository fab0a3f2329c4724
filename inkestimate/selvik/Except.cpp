/*
 * Writes a library error to the log as its exception is constructed, caught or not.
 */
#include "inkestimate/selvik/Except.h"

#include "inkestimate/selvik/Logger.h"

namespace selvik {

Except::Except(std::uint32_t code, std::string message) : message_(std::move(message)), code_(code) {
  Logger::Log(LogLevel::error, "Error Code:{}, What:{}", code_, message_);
}

}  // namespace selvik
