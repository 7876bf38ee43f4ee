/*
 * Runs the SCRAM login over an open TLS channel for both sides, with the GNU SASL library
 * computing the exchange. The client sends Step, the server answers Challenge, the client sends a
 * second Step and the server ends with Accepted; Refused can come in place of either answer. The
 * library asks for names, keys and passwords through one callback, which finds the asking side's
 * state through the session's hook, so that state must outlive the session. On the server,
 * finish() does its part only after begin() has succeeded.
 */
#include "remote_login.h"

#include <gsasl.h>
#include <openssl/crypto.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <mutex>

namespace brolt::remote {
namespace {

// Declared ahead because saslContext() needs its address, while its body needs the state types of
// both sides.
int dispatchCallback(Gsasl* context, Gsasl_session* session, Gsasl_property property);

// One library context for the process, with one callback that hands each
// question to the side of the session asking (a process may be both); the
// sessions are per connection.
Gsasl* saslContext() {
  static Gsasl* context = nullptr;
  static std::once_flag once;
  // Runs once per process. If the library fails to start, the context stays null and is not tried
  // again; both sides test for that before they open a session.
  std::call_once(once, [] {
    if (gsasl_init(&context) != GSASL_OK) {
      context = nullptr;
      return;
    }
    gsasl_callback_set(context, &dispatchCallback);
  });
  return context;
}

// Tells dispatchCallback which state type stands behind a hook.
enum class Side { Server, Client };
// What a session's hook points to: the state of the side that runs it.
struct SessionHook {
  explicit SessionHook(Side s) : side(s) {}
  Side side;
};

// Ends one session; the shared context stays alive for the others.
struct SessionFree {
  void operator()(Gsasl_session* session) const { gsasl_finish(session); }
};
using Session = std::unique_ptr<Gsasl_session, SessionFree>;

// The library allocates its answers itself, so they go back through its own free function.
struct TextFree {
  void operator()(char* text) const { gsasl_free(text); }
};

// A frame is the type, the payload's length in two bytes with the high one first, and the payload:
// 300 bytes are announced as 01 2C. The length field limits a payload to 65535 bytes.
IoStatus sendMessage(TlsChannel& channel, LoginMessage type, std::string_view payload, Clock::time_point deadline) {
  std::string frame;
  frame.push_back(static_cast<char>(type));
  frame.push_back(static_cast<char>((payload.size() >> 8) & 0xFF));
  frame.push_back(static_cast<char>(payload.size() & 0xFF));
  frame.append(payload);
  return channel.writeAll(frame.data(), frame.size(), deadline);
}

// error is set when the peer's framing is wrong and stays empty when the connection itself failed.
// ServerLogin's broken() relies on this to decide whether a refusal is sent.
struct Received {
  IoStatus status = IoStatus::Failed;
  LoginMessage type{};
  std::string payload;
  std::string error;
};

// Reads the three header bytes, then exactly the announced payload. After a header error the
// payload is left unread, so the stream is out of step and the login has to end there.
Received receiveMessage(TlsChannel& channel, Clock::time_point deadline) {
  Received message;
  unsigned char header[3];
  message.status = channel.readExact(header, sizeof header, deadline);
  if (message.status != IoStatus::Ok) return message;
  const std::size_t length = (std::size_t{header[1]} << 8) | header[2];
  if (header[0] < 1 || header[0] > 4) {
    message.status = IoStatus::Failed;
    message.error = "login message of unknown type " + std::to_string(header[0]);
    return message;
  }
  // Checked before the resize, so that the peer's number alone cannot make this side allocate more
  // than the limit.
  if (length > kMaxLoginPayload) {
    message.status = IoStatus::Failed;
    message.error = "login message of " + std::to_string(length) + " bytes (at most " +
                    std::to_string(kMaxLoginPayload) + ")";
    return message;
  }
  message.type = static_cast<LoginMessage>(header[0]);
  message.payload.resize(length);
  message.status = channel.readExact(message.payload.data(), length, deadline);
  return message;
}

std::string ioText(IoStatus status) {
  switch (status) {
    case IoStatus::Closed: return "the peer closed the connection";
    case IoStatus::TimedOut: return "no answer in time";
    default: return "the connection failed";
  }
}

// ---- Server ----------------------------------------------------------------

// A name the caller sent, fit for a log line: at most 64 bytes, control
// characters replaced, so that nobody writes lines of their own into the log.
std::string printable(std::string_view name) {
  std::string text(name.substr(0, 64));
  // Without the cast, bytes from 0x80 up would be negative where char is signed, fall below 0x20
  // and turn a UTF-8 name into question marks.
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return text;
}

// The server's answers for one session. After the lookup either found holds the account or decoy
// stands in for it, and looked keeps that choice fixed until the login ends.
struct ServerState : SessionHook {
  ServerState() : SessionHook(Side::Server) {}
  const ServerLoginHooks* hooks = nullptr;
  std::string binding;  // base64
  std::optional<LoginVerifier> found;
  bool looked = false;
  winsys::ScramVerifier decoy;  // for a name without a password
};

// A name without a password gets the salt the service derives for it and
// keys nobody has, so the answer does not tell whether the account exists.
winsys::ScramVerifier decoyFor(const ServerLoginHooks& hooks, const std::string& name) {
  winsys::ScramVerifier decoy;
  decoy.iterations = winsys::kScramDefaultIterations;
  decoy.salt = hooks.decoySalt(name);
  // Salt and iteration count reach the client in the challenge; these two keys stay here and serve
  // to check the proof, which random keys will not match.
  RAND_bytes(decoy.storedKey.data(), decoy.storedKey.size());
  RAND_bytes(decoy.serverKey.data(), decoy.serverKey.size());
  return decoy;
}

// Looks the account up at the first question and gives the same verifier to the later ones. Asking
// again each time could mix the salt of one verifier with the keys of another, for example when
// the password changes during the login. The reference points into the state.
const winsys::ScramVerifier& verifierOf(ServerState& state, Gsasl_session* session) {
  if (!state.looked) {
    state.looked = true;
    const char* name = gsasl_property_fast(session, GSASL_AUTHID);
    const std::string account = name ? name : "";
    // An empty name is not looked up and goes straight to the decoy.
    if (!account.empty()) state.found = state.hooks->lookup(account);
    if (!state.found) state.decoy = decoyFor(*state.hooks, account);
  }
  return state.found ? state.found->verifier : state.decoy;
}

// Supplies the channel binding and the four parts of the verifier. gsasl_property_set copies the
// text, so the temporary strings may end with the statement.
int serverCallback(ServerState* state, Gsasl_session* session, Gsasl_property property) {
  switch (property) {
    case GSASL_CB_TLS_EXPORTER:
      return gsasl_property_set(session, property, state->binding.c_str());
    case GSASL_SCRAM_ITER:
      return gsasl_property_set(session, property, std::to_string(verifierOf(*state, session).iterations).c_str());
    case GSASL_SCRAM_SALT:
      return gsasl_property_set(session, property, winsys::toBase64(verifierOf(*state, session).salt).c_str());
    // The library takes the two keys base64-encoded.
    case GSASL_SCRAM_STOREDKEY:
      return gsasl_property_set(session, property,
                                winsys::toBase64(winsys::keyBytes(verifierOf(*state, session).storedKey)).c_str());
    case GSASL_SCRAM_SERVERKEY:
      return gsasl_property_set(session, property,
                                winsys::toBase64(winsys::keyBytes(verifierOf(*state, session).serverKey)).c_str());
    default:
      return GSASL_NO_CALLBACK;
  }
}

// The payload is one reason byte and then the text, cut so that both together stay within what
// receiveMessage accepts. The result of the send is ignored because the channel is closed either
// way.
void refuse(TlsChannel& channel, LoginRefusal reason, const std::string& text, Clock::time_point deadline) {
  std::string payload(1, static_cast<char>(reason));
  payload += text.substr(0, kMaxLoginPayload - 1);
  sendMessage(channel, LoginMessage::Refused, payload, deadline);
  channel.close();
}

// ---- Client ----------------------------------------------------------------

struct ClientState : SessionHook {
  // secrets points at the caller's object, which must last as long as the login. The two flags
  // record why the callback gave no answer, since the library's return code alone does not tell
  // runClientLogin.
  ClientState() : SessionHook(Side::Client) {}
  const ClientSecrets* secrets = nullptr;
  std::string binding;
  bool wantedPassword = false;
  bool iterationsRefused = false;
};

// The library first asks for the salted password and turns to the plain one when it gets none.
// Saved secrets therefore come before a typed password, and refusing the first question is not yet
// a failure.
int clientCallback(ClientState* state, Gsasl_session* session, Gsasl_property property) {
  switch (property) {
    case GSASL_AUTHID:
      return gsasl_property_set(session, property, state->secrets->user.c_str());
    case GSASL_CB_TLS_EXPORTER:
      return gsasl_property_set(session, property, state->binding.c_str());
    case GSASL_SCRAM_SALTED_PASSWORD: {
      // Asked once the server's salt and iteration count are known.
      const auto& saved = state->secrets->saved;
      const char* iterations = gsasl_property_fast(session, GSASL_SCRAM_ITER);
      const char* salt = gsasl_property_fast(session, GSASL_SCRAM_SALT);
      // A server may not make the client work for minutes.
      std::uint32_t count = 0;
      if (!iterations || std::from_chars(iterations, iterations + std::strlen(iterations), count).ec != std::errc() ||
          count < winsys::kScramMinIterations || count > winsys::kScramMaxIterations) {
        // The flag also blocks the plain password below; otherwise the library would go on to
        // derive the key with the very count refused here.
        state->iterationsRefused = true;
        return GSASL_NO_CALLBACK;
      }
      // A salted password is valid for one salt and one count. If 10000 was saved and the server
      // now names 20000, or the salt differs, the saved value is useless and the plain password is
      // asked for.
      if (!saved || !iterations || !salt || std::to_string(saved->iterations) != iterations ||
          winsys::toBase64(saved->salt) != salt)
        return GSASL_NO_CALLBACK;
      // The library takes the salted password in hex, unlike the server's two keys, which it takes
      // in base64.
      return gsasl_property_set(session, property, winsys::toHex(winsys::keyBytes(saved->saltedPassword)).c_str());
    }
    case GSASL_PASSWORD:
      if (state->iterationsRefused) return GSASL_NO_CALLBACK;
      if (!state->secrets->password) {
        // Makes the login end as NeedPassword, so that the caller can ask for a password and try
        // again.
        state->wantedPassword = true;
        return GSASL_NO_CALLBACK;
      }
      return gsasl_property_set(session, property, state->secrets->password->c_str());
    default:
      return GSASL_NO_CALLBACK;
  }
}

int dispatchCallback(Gsasl*, Gsasl_session* session, Gsasl_property property) {
  // The hook was stored as a SessionHook pointer and must be read back as one; side then decides
  // which derived type the cast may go to.
  auto* hook = static_cast<SessionHook*>(gsasl_session_hook_get(session));
  if (!hook) return GSASL_NO_CALLBACK;
  if (hook->side == Side::Server) return serverCallback(static_cast<ServerState*>(hook), session, property);
  return clientCallback(static_cast<ClientState*>(hook), session, property);
}

// One SCRAM step: the library's answer to `input`.
int step(Gsasl_session* session, const std::string& input, std::string* output) {
  // The library's buffer is owned before it is copied, so it is freed even if the copy throws. The
  // output is empty when the library gave none.
  char* raw = nullptr;
  std::size_t length = 0;
  const int rc = gsasl_step(session, input.data(), input.size(), &raw, &length);
  std::unique_ptr<char, TextFree> owned(raw);
  output->assign(raw ? raw : "", raw ? length : 0);
  return rc;
}

}  // namespace

// HMAC-SHA-256 of the name under the secret, cut to the salt's length. The same name gets the same
// salt at every try, as a real account does; a random salt would differ between two tries and give
// the missing account away. Two spellings of a name give two salts, so the caller has to bring
// them to one form first.
std::string decoySalt(std::string_view secret, std::string_view foldedName) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
       reinterpret_cast<const unsigned char*>(foldedName.data()), foldedName.size(), digest, &length);
  // A SHA-256 digest has 32 bytes, so a longer salt would read beyond what HMAC wrote.
  static_assert(winsys::kScramSaltSize <= 32);
  return std::string(reinterpret_cast<const char*>(digest), winsys::kScramSaltSize);
}

// The order of the members matters: the session is destroyed before the state its hook points to,
// and the state before the hooks it refers to. As the object sits on the heap, these pointers
// survive a move of the pointer that owns it.
struct ServerLogin::Impl {
  ServerLoginHooks hooks;
  ServerState state;
  Session session;
  std::string challenge;
  std::string name;
  ServerLoginResult result;
  bool begun = false;

  // A failed login: the hook runs, then the client hears Refused.
  ServerLoginResult& failed(TlsChannel& channel, Clock::time_point deadline) {
    result.outcome = ServerLoginResult::Outcome::LoginFailed;
    // A more exact reason set earlier is kept for the service; the client hears one text for an
    // unknown name and a wrong password alike.
    if (result.detail.empty()) result.detail = "wrong password or no password set";
    if (hooks.beforeRefusal) hooks.beforeRefusal();
    // The hook may have used up the time that was left, so the refusal gets at least five seconds:
    // with one second remaining it still has five.
    refuse(channel, LoginRefusal::LoginFailed, "logon failure: unknown user name or bad password",
           std::max(deadline, Clock::now() + std::chrono::seconds(5)));
    return result;
  }
  ServerLoginResult& broken(TlsChannel& channel, const Received& message, Clock::time_point deadline) {
    // A framing error is reported to the client, which is still there to read it. After a failed
    // read nothing is sent, and the outcome keeps its initial value.
    result.detail = message.error.empty() ? ioText(message.status) + " during the login" : message.error;
    if (!message.error.empty()) refuse(channel, LoginRefusal::ProtocolError, message.error, deadline);
    return result;
  }
};

ServerLogin::ServerLogin(ServerLoginHooks hooks) : impl_(std::make_unique<Impl>()) {
  impl_->hooks = std::move(hooks);
  // Points at the copy kept in the object, not at the parameter, which ends with the constructor.
  impl_->state.hooks = &impl_->hooks;
}

// Defined here because destroying the unique_ptr needs the complete Impl.
ServerLogin::~ServerLogin() = default;

// Empty until begin() has succeeded. This is the name as the library read it, not passed through
// printable(), unlike a name taken from the client into the result.
const std::string& ServerLogin::name() const { return impl_->name; }
const ServerLoginResult& ServerLogin::result() const { return impl_->result; }

// Takes the client's first message and computes the challenge but does not send it; finish() does.
// Between the two calls the caller can look at name(). On false the reason is in result().
bool ServerLogin::begin(TlsChannel& channel, Clock::time_point deadline) {
  Impl& d = *impl_;
  ServerLoginResult& result = d.result;
  Gsasl* context = saslContext();
  auto binding = channel.channelBinding();
  if (!context || !binding || !d.hooks.lookup || !d.hooks.admit || !d.hooks.decoySalt) {
    result.detail = !context || !binding ? "the login cannot start (no SASL library or no channel binding)"
                                         : "the login cannot start (the service gave no account lookup)";
    refuse(channel, LoginRefusal::ProtocolError, "the service cannot log anyone in now", deadline);
    return false;
  }
  Gsasl_session* raw = nullptr;
  if (gsasl_server_start(context, kLoginMechanism, &raw) != GSASL_OK) {
    result.detail = "the SASL library offers no " + std::string(kLoginMechanism);
    refuse(channel, LoginRefusal::ProtocolError, "the service cannot log anyone in now", deadline);
    return false;
  }
  d.session.reset(raw);
  d.state.binding = winsys::toBase64(*binding);
  gsasl_session_hook_set(d.session.get(), static_cast<SessionHook*>(&d.state));

  Received message = receiveMessage(channel, deadline);
  if (message.status != IoStatus::Ok) {
    d.broken(channel, message, deadline);
    return false;
  }
  if (message.type != LoginMessage::Step) {
    result.detail = "a login message the client may not send";
    refuse(channel, LoginRefusal::ProtocolError, result.detail, deadline);
    return false;
  }
  // The name the caller gives, for the log, before the library checks it.
  const std::size_t at = message.payload.find(",n=");
  // In "p=tls-exporter,,n=ann,r=x" the match is at 15, the name starts at 18 and the next comma at
  // 21 gives its three characters. Without a further comma the rest of the message is taken.
  if (at != std::string::npos)
    result.account = printable(message.payload.substr(at + 3, message.payload.find(',', at + 3) - (at + 3)));
  const int rc = step(d.session.get(), message.payload, &d.challenge);
  // After the first message SCRAM still needs the client's proof, so any other code is a failure
  // and takes the same path as a wrong password.
  if (rc != GSASL_NEEDS_MORE) {
    result.detail = std::string("SCRAM: ") + gsasl_strerror(rc);
    d.failed(channel, deadline);
    return false;
  }
  if (const char* name = gsasl_property_fast(d.session.get(), GSASL_AUTHID)) d.name = name;
  d.begun = true;
  return true;
}

ServerLoginResult ServerLogin::finish(TlsChannel& channel, Clock::time_point deadline) {
  Impl& d = *impl_;
  ServerLoginResult& result = d.result;
  if (!d.begun) {
    if (result.detail.empty()) result.detail = "the login was not begun";
    return result;
  }
  // Cleared at once so that the exchange runs a single time; a further call returns the stored
  // result without using the channel.
  d.begun = false;
  if (sendMessage(channel, LoginMessage::Challenge, d.challenge, deadline) != IoStatus::Ok) {
    result.detail = "the client did not take the challenge";
    return result;
  }
  Received message = receiveMessage(channel, deadline);
  if (message.status != IoStatus::Ok) return d.broken(channel, message, deadline);
  if (message.type != LoginMessage::Step) {
    result.detail = "a login message the client may not send";
    refuse(channel, LoginRefusal::ProtocolError, result.detail, deadline);
    return result;
  }
  std::string answer;
  // Checks the client's proof. On success the answer holds the server's signature, which is kept
  // back until the account is admitted.
  const int rc = step(d.session.get(), message.payload, &answer);
  if (rc != GSASL_OK) {
    // A proof that does not check, or a message SCRAM does not accept.
    result.detail = std::string("SCRAM: ") + gsasl_strerror(rc);
    return d.failed(channel, deadline);
  }
  // Overwritten by the account's stored name below when the lookup found one.
  if (const char* name = gsasl_property_fast(d.session.get(), GSASL_AUTHID)) result.account = printable(name);
  if (!d.state.found) return d.failed(channel, deadline);  // a decoy cannot be proven; never admitted
  result.account = d.state.found->accountName;
  // Asked after the proof, so that only someone who knows the password learns that the account
  // exists but is not admitted.
  if (!d.hooks.admit(d.state.found->accountName)) {
    result.outcome = ServerLoginResult::Outcome::NotAdmitted;
    result.detail = "the account may not use the control service";
    refuse(channel, LoginRefusal::NotAdmitted,
           "access denied: " + d.state.found->accountName + " may not use the control service", deadline);
    return result;
  }
  if (sendMessage(channel, LoginMessage::Accepted, answer, deadline) != IoStatus::Ok) {
    result.detail = "the client did not take the acceptance";
    return result;
  }
  // Set after the acceptance was written; if that write fails, the login does not count as
  // admitted.
  result.outcome = ServerLoginResult::Outcome::Admitted;
  return result;
}

// Both halves in one call, for a caller that has nothing to do between them.
ServerLoginResult serveLogin(TlsChannel& channel, const ServerLoginHooks& hooks, Clock::time_point deadline) {
  ServerLogin login(hooks);
  if (!login.begin(channel, deadline)) return login.result();
  return login.finish(channel, deadline);
}

// Drives the client's side until the server accepts or refuses or something fails. Each round
// sends the library's last output, reads one message and feeds a challenge back into the library.
// The caller keeps secrets alive for the whole call; what was learned is returned for storing.
ClientLoginResult runClientLogin(TlsChannel& channel, const ClientSecrets& secrets, Clock::time_point deadline) {
  ClientLoginResult result;
  Gsasl* context = saslContext();
  auto binding = channel.channelBinding();
  if (!context || !binding) {
    result.detail = "the login cannot start (no SASL library or no channel binding)";
    return result;
  }
  Gsasl_session* raw = nullptr;
  if (gsasl_client_start(context, kLoginMechanism, &raw) != GSASL_OK) {
    result.detail = "the SASL library offers no " + std::string(kLoginMechanism);
    return result;
  }
  Session session(raw);
  ClientState state;
  state.secrets = &secrets;
  state.binding = winsys::toBase64(*binding);
  gsasl_session_hook_set(session.get(), static_cast<SessionHook*>(&state));

  std::string input, output;
  // The empty input makes the library produce the client's first message.
  int rc = step(session.get(), input, &output);
  for (;;) {
    // Reached when the library stops before the server has accepted. The callback's flags are
    // looked at first, because they name the cause more exactly than the return code.
    if (rc != GSASL_NEEDS_MORE) {
      if (state.iterationsRefused) {
        result.detail = "the server asks for an iteration count outside " +
                        std::to_string(winsys::kScramMinIterations) + " to " +
                        std::to_string(winsys::kScramMaxIterations);
      } else if (state.wantedPassword) {
        // The missing password shows while the challenge is worked on, before a proof is sent. The
        // server then sees a closed connection instead of a wrong proof, so its beforeRefusal hook
        // does not run.
        result.outcome = ClientLoginResult::Outcome::NeedPassword;
        result.detail = "a password is needed";
      } else {
        result.detail = std::string("SCRAM: ") + gsasl_strerror(rc);
      }
      channel.close();
      return result;
    }
    if (sendMessage(channel, LoginMessage::Step, output, deadline) != IoStatus::Ok) {
      result.detail = "the server did not take the login";
      return result;
    }
    Received message = receiveMessage(channel, deadline);
    if (message.status != IoStatus::Ok) {
      result.detail = message.error.empty() ? ioText(message.status) + " during the login" : message.error;
      return result;
    }
    if (message.type == LoginMessage::Refused) {
      // An empty refusal carries no reason byte and is treated as a protocol error. A reason other
      // than the two named below also ends as Broken.
      const auto reason = message.payload.empty() ? LoginRefusal::ProtocolError
                                                  : static_cast<LoginRefusal>(message.payload[0]);
      result.detail = message.payload.empty() ? "refused" : message.payload.substr(1);
      result.outcome = reason == LoginRefusal::LoginFailed   ? ClientLoginResult::Outcome::LoginFailed
                       : reason == LoginRefusal::NotAdmitted ? ClientLoginResult::Outcome::NotAdmitted
                                                             : ClientLoginResult::Outcome::Broken;
      return result;
    }
    if (message.type == LoginMessage::Challenge) {
      rc = step(session.get(), message.payload, &output);
      continue;
    }
    if (message.type == LoginMessage::Accepted) {
      // The server's signature: only a server that knows the verifier makes it.
      rc = step(session.get(), message.payload, &output);
      // An Accepted that comes before any Challenge fails here too, as the library cannot have
      // finished by then.
      if (rc != GSASL_OK) {
        result.detail = "the server could not prove that it knows the account (" + std::string(gsasl_strerror(rc)) + ")";
        channel.close();
        return result;
      }
      const char* salted = gsasl_property_fast(session.get(), GSASL_SCRAM_SALTED_PASSWORD);
      const char* iterations = gsasl_property_fast(session.get(), GSASL_SCRAM_ITER);
      const char* salt = gsasl_property_fast(session.get(), GSASL_SCRAM_SALT);
      // What was learned is a bonus: if a value is missing or cannot be read, the login is still
      // admitted and learned stays empty.
      if (salted && iterations && salt) {
        winsys::SavedScramLogin learned;
        auto key = winsys::fromHex(salted);
        auto saltBytes = winsys::fromBase64(salt);
        const auto [end, ec] = std::from_chars(iterations, iterations + std::strlen(iterations), learned.iterations);
        // The whole text must be a number: "10000" passes, "10000x" leaves end at the x and is
        // dropped.
        if (key && saltBytes && ec == std::errc() && *end == '\0') {
          if (auto k = winsys::keyFromBytes(*key)) {
            learned.saltedPassword = *k;
            learned.salt = *saltBytes;
            result.learned = learned;
          }
        }
      }
      result.outcome = ClientLoginResult::Outcome::Admitted;
      return result;
    }
    result.detail = "a login message the server may not send";
    return result;
  }
}

}  // namespace brolt::remote
