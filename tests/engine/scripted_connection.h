// A WebConnection for native tests: serves objects from a table by object
// path, records every request, and misbehaves on request the way a server or
// a network can (another status, a body cut off by a closed connection).
#pragma once

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "download.h"
#include "web_digests.h"
#include "web_slots.h"

class ScriptedConnection : public WebConnection {
 public:
  std::map<std::string, std::string> objects;  // body by object path; missing: status 404
  std::map<std::string, unsigned> statuses;    // another status for an object path
  std::map<std::string, std::size_t> cutAfter;  // the connection closes after this many body bytes
  std::string unreachable;                     // non-empty: no request can be sent, with this text
  std::vector<std::string> requests;           // object paths, in request order
  std::vector<std::vector<std::pair<std::string, std::size_t>>> plans;  // every plan given, as (path, size)
  std::function<void()> afterRead;             // runs after every read, e.g. to sample the bars
  std::map<std::string, std::string> bodyDigests;  // what a request reports as its body's SHA-256
  std::vector<std::string> reused;             // the bodies of the blocks given back, in order

  void reuseBlock(HeapBlock block, uint32_t size) override {
    reused.emplace_back(reinterpret_cast<const char*>(block.get()), size);
  }

  void planDownloads(std::vector<PlannedDownload> plan) override {
    plans.emplace_back();
    for (const PlannedDownload& planned : plan) plans.back().emplace_back(planned.objectPath, planned.size);
  }

  std::unique_ptr<WebRequest> openRequest(const std::string& objectPath, std::string&) override {
    requests.push_back(objectPath);
    const auto body = objects.find(objectPath);
    const auto status = statuses.find(objectPath);
    const auto cut = cutAfter.find(objectPath);
    auto request = std::make_unique<Request>(*this);
    request->m_strBody = body == objects.end() ? "Not Found" : body->second;
    request->m_nStatus = status != statuses.end() ? status->second : body == objects.end() ? 404 : 200;
    request->m_nCut = cut == cutAfter.end() ? std::string::npos : cut->second;
    const auto digest = bodyDigests.find(objectPath);
    if (digest != bodyDigests.end()) request->m_strDigest = digest->second;
    return request;
  }

 private:
  class Request : public WebRequest {
   public:
    explicit Request(ScriptedConnection& owner) : m_owner(owner) {}
    bool send(unsigned& status, std::string& errorText) override {
      errorText = m_owner.unreachable;
      status = m_nStatus;
      return m_owner.unreachable.empty();
    }
    bool read(unsigned char* buffer, unsigned size, unsigned& received, std::string& errorText) override {
      const std::size_t end = std::min(m_strBody.size(), m_nCut);
      received = static_cast<unsigned>(std::min<std::size_t>(size, end - m_nAt));
      std::memcpy(buffer, m_strBody.data() + m_nAt, received);
      m_nAt += received;
      if (m_owner.afterRead) m_owner.afterRead();
      if (received < size && m_nAt == m_nCut) {
        errorText = "The connection with the server was terminated abnormally";
        return false;
      }
      return true;
    }
    std::string bodySha256() override { return m_strDigest; }
    ScriptedConnection& m_owner;
    std::string m_strBody;
    std::string m_strDigest;
    unsigned m_nStatus = 200;
    std::size_t m_nCut = std::string::npos;
    std::size_t m_nAt = 0;
  };
};

// Writes the setup's digest slot as voxapack does in the file, for one test.
class DigestSlot {
 public:
  explicit DigestSlot(const std::string& value) { write(value); }
  ~DigestSlot() { write(""); }
  DigestSlot(const DigestSlot&) = delete;
  DigestSlot& operator=(const DigestSlot&) = delete;

 private:
  static void write(const std::string& value) {
    unsigned char* slot = reinterpret_cast<unsigned char*>(const_cast<char*>(webDigestSlot()));
    ASSERT_TRUE(formatMarkedSlot(value, kWebDigestMarker, slot, kWebDigestSlotSize));
  }
};
