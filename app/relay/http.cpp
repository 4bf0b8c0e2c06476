/*
 * Runs one HTTP connection as a chain of asynchronous steps, with one read or write pending at a
 * time. Bytes gather in a buffer that outlives the single request, are checked and fed to a parser
 * made anew for the next one, and a finished request goes to the room minting, the file sending or
 * the WebSocket hand-over. An ordinary answer leads back to reading when the connection is kept
 * alive, while a refusal ends it after a short drain. Pending callbacks hold a shared pointer to
 * the session, which keeps it alive between steps.
 */
#include "http.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>
#include <string_view>
#include <utility>

#include "files.h"
#include "quotas.h"
#include "token.h"

namespace relay {

namespace {

// A template because the answers differ in body type: text, empty and file.
template <class Body>
void commonHeaders(http::response<Body>& res) {
  res.set(http::field::server, "doviv-relay");
  res.set("X-Content-Type-Options", "nosniff");
  res.set("Referrer-Policy", "no-referrer");
}

}  // namespace

HttpSession::HttpSession(Server& server, tcp::socket&& socket, AddressTicket&& counted)
    : server_(server), stream_(std::move(socket)), ticket_(server), counted_(std::move(counted)) {
  beast::error_code ec;
  // The peer may be gone already, so the error form is used: a failure leaves "?" as the address
  // instead of throwing out of the constructor.
  auto endpoint = stream_.socket().remote_endpoint(ec);
  address_ = ec ? "?" : endpoint.address().to_string();
}

// Takes the version and keep-alive from the members, so onRequest sets both before anything
// answers. For a first request refused while still being parsed, their initial values give an
// HTTP/1.1 answer that closes.
http::response<http::string_body> HttpSession::text(http::status status, std::string body,
                                                    const char* type) {
  http::response<http::string_body> res{status, version_};
  commonHeaders(res);
  res.set(http::field::content_type, type);
  res.set(http::field::cache_control, "no-store");
  res.keep_alive(keepAlive_);
  res.body() = std::move(body);
  // Works out Content-Length from the body, so it has to come after the body is in place.
  res.prepare_payload();
  return res;
}

void HttpSession::read() {
  // A Beast parser reads one message, so each request gets a fresh one, and its limits must be set
  // again. The buffer is left alone, since it may already hold a pipelined request.
  parser_.emplace();
  parser_->header_limit(kMaxHeaderBytes);
  parser_->body_limit(kMaxBodyBytes);
  lineChecked_ = headerChecked_ = false;
  // The whole request within this, however slowly its bytes come.
  stream_.expires_after(std::chrono::seconds(30));
  parse();  // what came after the last request is the start of this one
}

void HttpSession::readMore() {
  // The parser refuses long before this; a last bound on what one connection holds.
  constexpr size_t kMostBuffered = 2 * (kMaxHeaderBytes + kMaxBodyBytes);
  if (buffer_.size() >= kMostBuffered) {
    refuse(http::status::request_header_fields_too_large, "Request too large\n");
    return;
  }
  // The read is cut to the room left under the bound, which is 2 * (8192 + 4096) = 24576 bytes:
  // with 20000 buffered, at most 4576 more are read.
  stream_.async_read_some(buffer_.prepare(std::min<size_t>(8192, kMostBuffered - buffer_.size())),
                          [self = shared_from_this()](beast::error_code ec, size_t n) {
                            if (ec) {
                              // The client left, or was too slow: nobody to answer.
                              self->shutdown();
                              return;
                            }
                            // Bytes read into the prepared space are not part of the buffer until
                            // committed; parse would not see them.
                            self->buffer_.commit(n);
                            self->parse();
                          });
}

void HttpSession::parse() {
  // The line is judged on the raw bytes before the parser gets any. Until it is found good nothing
  // is consumed, so a line arriving in pieces is looked at again from its start after each read.
  if (!lineChecked_) {
    auto bytes = buffer_.data();
    switch (checkRequestLine(std::string_view(static_cast<const char*>(bytes.data()), bytes.size()),
                             kMaxRequestLine)) {
      case RequestLine::kSoFarGood:
        readMore();
        return;
      case RequestLine::kGood:
        lineChecked_ = true;
        break;
      case RequestLine::kBad:
        refuse(http::status::bad_request, "Not an HTTP/1.1 request\n");
        return;
      case RequestLine::kTooLong:
        refuse(http::status::uri_too_long, "Address too long\n");
        return;
      case RequestLine::kBadVersion:
        refuse(http::status::http_version_not_supported, "HTTP/1.1 only\n");
        return;
    }
  }
  // The parser stops after the header even with the body there: feed it until it has all
  // or wants more.
  for (;;) {
    beast::error_code ec;
    size_t used = buffer_.size() > 0 ? parser_->put(buffer_.data(), ec) : 0;
    buffer_.consume(used);
    // Wanting more bytes is no failure; the checks at the end of the loop turn it into another
    // read.
    if (ec == http::error::need_more) ec = {};
    if (ec == http::error::header_limit) {
      refuse(http::status::request_header_fields_too_large, "Header too large\n");
      return;
    }
    if (ec == http::error::body_limit) {
      refuse(http::status::payload_too_large, "Body too large\n");
      return;
    }
    if (ec) {
      refuse(http::status::bad_request, "Malformed request\n");
      return;
    }
    // Done once per request, as soon as the header is complete and before the loop feeds the
    // parser any of the body.
    if (parser_->is_header_done() && !headerChecked_) {
      headerChecked_ = true;
      const auto& header = parser_->get();
      // Repeated names count one by one: 100 fields pass, 101 are refused.
      if (static_cast<size_t>(std::distance(header.begin(), header.end())) > kMaxHeaderFields) {
        refuse(http::status::request_header_fields_too_large, "Too many header fields\n");
        return;
      }
      // No request here has any use for a body in parts.
      if (header.count(http::field::transfer_encoding)) {
        refuse(http::status::bad_request, "No Transfer-Encoding\n");
        return;
      }
    }
    // Bytes past the end of this request stay in the buffer, where the next read() finds them.
    if (parser_->is_done()) {
      onRequest();
      return;
    }
    // Nothing used means the parser holds out for the rest of a piece, and an empty buffer means
    // it took everything. Otherwise it stopped with bytes left, as after the header, and another
    // round feeds it those.
    if (used == 0 || buffer_.size() == 0) {
      readMore();
      return;
    }
  }
}

void HttpSession::refuse(http::status status, const char* why, const char* retryAfter) {
  // Must come before text(), which copies it into the answer, so that the client is told the
  // connection closes.
  keepAlive_ = false;
  auto res = text(status, why);
  // The field keeps its own copy of the string, so a caller may pass a pointer into a local one,
  // as mint does.
  if (retryAfter) res.set(http::field::retry_after, retryAfter);
  auto sp = std::make_shared<http::response<http::string_body>>(std::move(res));
  http::async_write(stream_, *sp, [self = shared_from_this(), sp](beast::error_code ec, size_t) {
    if (ec) return;
    self->shutdown();
    // One limit for the whole drain: linger does not renew it, so a client that keeps sending is
    // still cut off after two seconds.
    self->stream_.expires_after(std::chrono::seconds(2));
    self->linger();
  });
}

// What the client still sends is read and dropped a while before the connection closes: closed
// with bytes unread, it would be reset, and the answer could be lost with it.
void HttpSession::linger() {
  buffer_.clear();
  // The bytes are never committed, so each round writes over the same space and the buffer does
  // not grow. An error, the time limit included, ends the chain and lets go of the session.
  stream_.async_read_some(buffer_.prepare(16384),
                          [self = shared_from_this()](beast::error_code ec, size_t) {
                            if (!ec) self->linger();
                          });
}

void HttpSession::onRequest() {
  http::request<http::string_body> req = parser_->release();
  version_ = req.version();
  ++requests_;
  // Counted before the test, so the 100th request is still answered but its answer closes the
  // connection. Age is looked at here too, when a request is complete, not by a timer.
  keepAlive_ = req.keep_alive() && requests_ < kMaxRequestsPerConnection &&
               Clock::now() - acceptedAt_ < kMaxConnectionAge;
  auto forwarded = req["X-Forwarded-For"];
  clientAddress_ = clientAddress(address_, std::string_view(forwarded.data(), forwarded.size()),
                                 server_.config.behindProxy);
  const std::string& address = clientAddress_;
  // A proxy may send several clients' requests down one connection, so the count moves when the
  // address key changes. The old count is given up before the new one is asked for, so the
  // connection never holds two.
  if (server_.config.behindProxy && (!counted_.held() || counted_.key() != addressKey(address))) {
    counted_.reset();
    counted_ = server_.perAddress.take(address);
  }
  // An upgrade goes on even without a count: the ticket is handed over as it is, and this answer
  // is for plain requests.
  if (!counted_.held() && !websocket::is_upgrade(req)) {
    refuse(http::status::too_many_requests, "Too many connections from one address\n", "10");
    return;
  }
  if (websocket::is_upgrade(req)) {
    upgrade(std::move(req), address);
    return;
  }
  handle(std::move(req));
}

void HttpSession::upgrade(http::request<http::string_body>&& req, std::string address) {
  Route route;
  if (!parseRoomAddress(std::string_view(req.target().data(), req.target().size()), route)) {
    // Sent the ordinary way, so a wrong room address does not by itself end a kept-alive
    // connection.
    send(text(http::status::not_found, "Not found\n"));
    return;
  }
  // The limit set in read() is for a plain request and must not follow the connection into a room.
  // After the hand-over this session starts no further read or write, and both tickets have gone
  // along with the socket.
  stream_.expires_never();
  handOff(server_, stream_.release_socket(), std::move(req), std::move(route), std::move(address),
          std::move(ticket_), std::move(counted_));
}

void HttpSession::handle(http::request<http::string_body>&& req) {
  std::string_view target(req.target().data(), req.target().size());
  // The query plays no part in the choice, so "/api/rooms?x=1" mints as well. The path is compared
  // as sent, without percent-decoding.
  std::string_view path = target.substr(0, target.find('?'));
  if (path == "/api/rooms") {
    if (req.method() != http::verb::post) {
      auto res = text(http::status::method_not_allowed, "POST only\n");
      res.set(http::field::allow, "POST");
      send(std::move(res));
      return;
    }
    mint();
    return;
  }
  if (req.method() != http::verb::get && req.method() != http::verb::head) {
    auto res = text(http::status::method_not_allowed, "GET or HEAD\n");
    res.set(http::field::allow, "GET, HEAD");
    send(std::move(res));
    return;
  }
  serveFile(req);
}

void HttpSession::mint() {
  double wait = 0;
  if (!server_.mints.take(clientAddress_, Clock::now(), &wait)) {
    // Rounded up to whole seconds, as Retry-After needs: a wait of 2.3 is sent as 3, since 2 would
    // bring the client back too early.
    std::string seconds = std::to_string(static_cast<long long>(std::ceil(wait)));
    refuse(http::status::too_many_requests, "Too many rooms from one address\n", seconds.c_str());
    return;
  }
  MintedRoom room;
  if (!mintRoom(server_.config.secret, unixNow(), room)) {
    send(text(http::status::service_unavailable, "No randomness\n"));
    return;
  }
  // The JSON is joined by hand with no escaping, so the three strings must not contain quotes or
  // backslashes.
  send(text(http::status::ok,
            "{\"room\":\"" + room.room + "\",\"host\":\"" + room.host + "\",\"guest\":\"" +
                room.guest + "\"}\n",
            "application/json"));
}

void HttpSession::serveFile(const http::request<http::string_body>& req) {
  std::string_view target(req.target().data(), req.target().size());
  auto accepted = req[http::field::accept_encoding];
  ServedFile file;
  if (!fileToServe(server_.rootReal, target,
                   acceptsGzip(std::string_view(accepted.data(), accepted.size())), file)) {
    send(text(http::status::not_found, "Not found\n"));
    return;
  }
  // Files take descriptors too: only so many at once, within the limit of open files.
  if (server_.filesOpen >= server_.fileSlots) {
    auto res = text(http::status::service_unavailable, "Busy\n");
    res.set(http::field::retry_after, "1");
    send(std::move(res));
    return;
  }
  // Shared so that the write's callback can hold it: a GET keeps its slot until the file is sent,
  // and the other paths drop it when this method returns.
  auto slot = std::make_shared<FileSlot>(server_);
  // O_NOFOLLOW makes the open fail if the name's last part has become a link since the path was
  // worked out; that is answered as not found.
  int fd = ::open(file.path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    send(text(http::status::not_found, "Not found\n"));
    return;
  }
  beast::file f;
  // From here f owns the descriptor and closes it on every early return.
  f.native_handle(fd);
  // The tag names what this descriptor reads, whatever replaced the file since.
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    send(text(http::status::internal_server_error, "Unreadable\n"));
    return;
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  // Seconds are widened to 64 bits before the multiplication; 2 s and 5 ns become 2000000005.
  const std::string tag =
      entityTag(size, static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                file.encoding != nullptr);
  // What every answer for the file carries, a 304's included.
  auto describe = [&](auto& res) {
    commonHeaders(res);
    res.set(http::field::cache_control, file.cacheControl);
    res.set(http::field::etag, tag);
    // The answer depends on Accept-Encoding: a cache must not give the gzipped copy to a
    // client that did not ask for it.
    res.set(http::field::vary, "Accept-Encoding");
    res.keep_alive(keepAlive_);
  };
  // Asked before the method is looked at, so a HEAD can get a 304 as well as a GET.
  auto unchanged = req[http::field::if_none_match];
  if (!unchanged.empty() &&
      ifNoneMatchHits(std::string_view(unchanged.data(), unchanged.size()), tag)) {
    http::response<http::empty_body> res{http::status::not_modified, req.version()};
    describe(res);
    send(std::move(res));
    return;
  }
  auto content = [&](auto& res) {
    describe(res);
    res.set(http::field::content_type, file.type);
    if (file.encoding) res.set(http::field::content_encoding, file.encoding);
    // The size comes from the descriptor, not from a body, so a HEAD announces the length a GET
    // would have.
    res.content_length(size);
  };
  if (req.method() == http::verb::head) {
    http::response<http::empty_body> res{http::status::ok, req.version()};
    content(res);
    send(std::move(res));
    return;
  }
  http::response<http::file_body> res{http::status::ok, req.version()};
  beast::error_code ec;
  // The body takes the descriptor over from f, so the file sent is the one the tag and length were
  // read from.
  res.body().reset(std::move(f), ec);
  if (ec) {
    send(text(http::status::internal_server_error, "Unreadable\n"));
    return;
  }
  content(res);
  send(std::move(res), std::move(slot));
}

template <class Body>
void HttpSession::send(http::response<Body>&& res, std::shared_ptr<FileSlot> slot) {
  // The write needs the message until it completes, long after this call returns, so the callback
  // shares ownership of it and of the slot.
  auto sp = std::make_shared<http::response<Body>>(std::move(res));
  // True when the message says the connection closes, or when its end could be marked only by
  // closing.
  bool close = sp->need_eof();
  http::async_write(stream_, *sp,
                    [self = shared_from_this(), sp, slot, close](beast::error_code ec, size_t) {
                      if (ec || close) {
                        self->shutdown();
                      } else {
                        self->read();
                      }
                    });
}

void HttpSession::shutdown() {
  beast::error_code ec;
  // Closes the sending side only; the socket itself goes with the session. The error is dropped,
  // since the client may have left first.
  stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
}

}  // namespace relay
