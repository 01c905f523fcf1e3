/*
 * Simulates a card reader's end of a framed serial link for tests. Host bytes are recorded and fed
 * to a frame parser whose callback, OnFrame, records each frame and answers commands. For a
 * command, an injected or random fault is picked, the command is unsealed when a session is
 * encrypted, and it is answered from scripted replies or the handlers. The reply is then resealed
 * and scheduled on the timed output queue out_ by Emit. A reply can instead be held until the host
 * cancels, the next command arrives or ReleaseHeldReply is called. Public setters and readers take
 * mu_, while OnFrame and the methods it reaches take no lock of their own.
 */
#include "reader_sim/reader_sim.h"

#include <algorithm>

namespace tapwedge::sim {

namespace {

// Cuts `bytes` at the given offsets (unsorted, out-of-range ones ignored) into pieces.
std::vector<Bytes> SplitAt(const Bytes& bytes, std::vector<std::size_t> cuts) {
    // Sorting lets one left-to-right pass cut in order, and the `cut <= from` test then also drops
    // zero and repeated offsets. Example: 8 bytes with cuts {5, 2, 2, 9} give [0,2), [2,5) and
    // [5,8), with 9 ignored.
    std::sort(cuts.begin(), cuts.end());
    std::vector<Bytes> pieces;
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        if (cut <= from || cut >= bytes.size()) continue;
        pieces.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                            bytes.begin() + static_cast<std::ptrdiff_t>(cut));
        from = cut;
    }
    // The tail after the last cut is always added, so the result has at least one piece, and that
    // piece is empty only when `bytes` is.
    pieces.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end());
    return pieces;
}

}  // namespace

// Each complete frame from the parser is routed to OnFrame.
ReaderSim::ReaderSim() : parser_([this](ParsedHostFrame&& f) { OnFrame(std::move(f)); }) {}

// Detaches any link from the output queue before the members are destroyed.
ReaderSim::~ReaderSim() { out_.SetLink(nullptr); }

void ReaderSim::QueueReply(std::uint8_t command, Bytes reply) {
    std::lock_guard lock(mu_);
    // Queued replies are used once each, oldest first, ahead of any reply set with SetReply.
    queued_replies_[command].push_back(std::move(reply));
}

void ReaderSim::SetReply(std::uint8_t command, Bytes reply) {
    std::lock_guard lock(mu_);
    // A set reply stays and answers every later command with this code once its queue is empty.
    set_replies_[command] = std::move(reply);
}

void ReaderSim::ClearReply(std::uint8_t command) {
    std::lock_guard lock(mu_);
    set_replies_.erase(command);
    queued_replies_.erase(command);
}

void ReaderSim::InjectFault(Fault fault) {
    std::lock_guard lock(mu_);
    // Faults are taken by TakeFault one at a time, in the order they were injected.
    faults_.push_back(std::move(fault));
}

void ReaderSim::ClearFaults() {
    std::lock_guard lock(mu_);
    faults_.clear();
}

void ReaderSim::SetReplyLatency(std::chrono::milliseconds latency) {
    std::lock_guard lock(mu_);
    latency_ = latency;
}

std::vector<HostFrame> ReaderSim::Frames() const {
    std::lock_guard lock(mu_);
    return frames_;
}

std::vector<HostFrame> ReaderSim::Commands() const {
    std::lock_guard lock(mu_);
    std::vector<HostFrame> commands;
    for (const auto& f : frames_)
        if (f.kind == HostFrame::Kind::Command) commands.push_back(f);
    return commands;
}

Bytes ReaderSim::ReceivedBytes() const {
    std::lock_guard lock(mu_);
    return received_;
}

void ReaderSim::ClearRecord() {
    std::lock_guard lock(mu_);
    frames_.clear();
    received_.clear();
}

bool ReaderSim::WaitForFrames(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mu_);
    // Woken by the notify in OnFrame after each recorded frame.
    return frames_cv_.wait_for(lock, timeout, [&] { return frames_.size() >= count; });
}

bool ReaderSim::WaitOutputIdle(std::chrono::milliseconds timeout) { return out_.WaitIdle(timeout); }

void ReaderSim::SetLink(Link* link) { out_.SetLink(link); }

void ReaderSim::OnUnplugged() {
    std::lock_guard lock(mu_);
    // Held replies, a command waiting for a card and any partial frame in the parser are
    // discarded, so a replug starts from a fresh stream.
    held_.reset();
    waiting_.reset();
    parser_ = HostFrameParser([this](ParsedHostFrame&& f) { OnFrame(std::move(f)); });
    out_.DropPending();
}

void ReaderSim::OnHostBytes(const std::uint8_t* data, std::size_t count) {
    std::lock_guard lock(mu_);
    // The raw copy also keeps bytes that never form a frame, so it can be longer than the recorded
    // frames together.
    received_.insert(received_.end(), data, data + count);
    // Frames completed by these bytes reach OnFrame through the parser's callback.
    parser_.Feed(data, count);
}

void ReaderSim::OnFrame(ParsedHostFrame&& frame) {
    HostFrame record;
    record.kind = frame.kind;
    record.bytes = std::move(frame.bytes);
    record.data = std::move(frame.data);
    record.at = Clock::now();
    // A host ACK counts as a cancel.
    if (record.kind == HostFrame::Kind::Ack) {
        // The host cancels: a reply held for the cancel goes out now.
        if (held_) {
            // The held reply goes out after_ms after the ACK arrived, chunk by chunk.
            PushHeld(*held_, record.at + std::chrono::milliseconds(held_->after_ms));
            held_.reset();
        }
        OnCancel();
    } else if (record.kind == HostFrame::Kind::Command) {
        // Runs before the record is stored, because Answer fills in its command, sealed and
        // counter fields.
        OnCommand(record);
    }
    frames_.push_back(std::move(record));
    frames_cv_.notify_all();
}

std::optional<Fault> ReaderSim::TakeFault(std::uint8_t code) {
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        // A fault with no command code matches whatever command comes first.
        if (!it->command || *it->command == code) {
            Fault f = std::move(*it);
            faults_.erase(it);
            return f;
        }
    }
    return std::nullopt;
}

void ReaderSim::OnCommand(HostFrame& record) {
    const auto now = record.at;
    // A new command ends whatever the reader still held, but a reply already on its way.
    std::optional<Held> late;
    // Only a held reply marked with_next_frame survives; Emit places it around this command's ACK
    // or reply.
    if (held_ && held_->with_next_frame) late = std::move(held_);
    held_.reset();
    waiting_.reset();
    // data[0] is the command code; the length byte is not part of data.
    const std::uint8_t code = record.data[0];
    ++counts_.commands;
    std::optional<Fault> fault = TakeFault(code);
    if (CardCommandFamilyOf(code) != CardCommandFamily::None) {
        const bool sealed = session_.encrypted;  // in an encrypted session card commands come sealed
        ++counts_.card_commands;
        if (sealed) ++counts_.sealed_card_commands;
        // Random faults are drawn only for card commands and only when no injected fault matched,
        // so an injected fault takes precedence.
        if (!fault) fault = DrawRandomFault(sealed);
    }
    // A default Fault means a normal ACK followed by the reply.
    const Fault applied = fault.value_or(Fault{});
    std::optional<Bytes> reply = Answer(record, applied);
    Emit(applied, reply, now, std::move(late));
}

void ReaderSim::ReleaseHeldReply() {
    std::lock_guard lock(mu_);
    if (!held_) return;
    // Nothing is sent if no reply is held.
    PushHeld(*held_, Clock::now());
    held_.reset();
}

void ReaderSim::PushHeld(Held& held, Clock::time_point due) {
    for (auto& chunk : held.chunks) {
        out_.Push(due, std::move(chunk));
        // Example: three chunks, gap 10 ms, due t go out at t, t+10 and t+20.
        due += std::chrono::milliseconds(held.gap_ms);
    }
}

std::optional<Bytes> ReaderSim::ScriptedReply(std::uint8_t code) {
    auto q = queued_replies_.find(code);
    if (q != queued_replies_.end() && !q->second.empty()) {
        Bytes reply = std::move(q->second.front());
        q->second.pop_front();
        return reply;
    }
    auto s = set_replies_.find(code);
    // The set reply is copied, so it stays for the next command.
    if (s != set_replies_.end()) return s->second;
    return std::nullopt;
}

std::optional<Bytes> ReaderSim::Answer(HostFrame& record, const Fault& fault) {
    const std::uint8_t code = record.data[0];
    SealContext seal;
    // Authentication messages always travel plain; in an encrypted session all else is sealed.
    if (session_.encrypted && code != 0x70 && code != 0x72) {
        std::optional<Bytes> plain;
        // At least 16 body bytes must follow the code before opening is tried; anything shorter
        // counts as not sealed.
        if (record.data.size() >= 17)
            plain = OpenBody(session_.session_key, record.data.data() + 1, record.data.size() - 1);
        if (!plain) {
            // Not sealed under our key: refuse it plainly, the session is over.
            record.command = {static_cast<std::uint8_t>(record.data.size() + 1)};
            record.command.insert(record.command.end(), record.data.begin(), record.data.end());
            DropSession();
            return Bytes{0x7F};
        }
        seal.sealed = true;
        seal.key = session_.session_key;
        // The first 8 opened bytes form the block that Seal reuses; its first two bytes are the
        // host counter, low byte first.
        std::copy_n(plain->begin(), 8, seal.block.begin());
        record.sealed = true;
        record.counter = static_cast<std::uint16_t>(seal.block[0] | (seal.block[1] << 8));
        session_.last_counter = record.counter;
        // Example: 12 opened bytes leave 4 parameters, giving length 6 = 4 + code + the length
        // byte itself.
        record.command = {static_cast<std::uint8_t>(plain->size() - 8 + 2), code};
        record.command.insert(record.command.end(), plain->begin() + 8, plain->end());
    } else {
        record.command = {static_cast<std::uint8_t>(record.data.size() + 1)};
        record.command.insert(record.command.end(), record.data.begin(), record.data.end());
    }

    std::optional<Bytes> reply = ScriptedReply(code);
    if (!reply) {
        Response r = Dispatch(record.command);
        if (r.kind == Response::Kind::WaitForCard) {
            // The command and its seal context are kept while a card is awaited; a later cancel or
            // command clears them.
            waiting_ = WaitingCommand{record.command, seal};
            return std::nullopt;
        }
        if (r.kind == Response::Kind::None) return std::nullopt;
        reply = std::move(r.data);
    }
    // reply_drop trims bytes from the end, capped at the reply's size: dropping 5 from 3 bytes
    // leaves an empty reply, which is then not sent.
    reply->resize(reply->size() - std::min(fault.reply_drop, reply->size()));
    // Appended bytes go only onto a reply that still has data.
    if (!reply->empty()) reply->insert(reply->end(), fault.reply_append.begin(), fault.reply_append.end());
    if (reply->empty()) return std::nullopt;
    return Seal(seal, std::move(*reply), fault);
}

std::optional<Bytes> ReaderSim::Seal(const SealContext& seal, Bytes reply, const Fault& fault) {
    if (!seal.sealed) return reply;
    // The reply is replaced by a plain 0x7F and the session ends.
    if (fault.plain_error_reply) {
        DropSession();
        return Bytes{0x7F};
    }
    const std::uint16_t host = static_cast<std::uint16_t>(seal.block[0] | (seal.block[1] << 8));
    // The reply counter is the host's plus 1, wrapping at 16 bits (0xFFFF gives 0x0000);
    // wrong_counter adds 3 instead.
    const std::uint16_t counter = static_cast<std::uint16_t>(host + (fault.wrong_counter ? 3 : 1));
    Bytes plain{static_cast<std::uint8_t>(counter & 0xFF), static_cast<std::uint8_t>(counter >> 8)};
    plain.insert(plain.end(), seal.block.begin() + 2, seal.block.end());
    // The reply's first byte stays outside the sealed body and leads the sealed reply.
    plain.insert(plain.end(), reply.begin() + 1, reply.end());
    Bytes body = SealBody(seal.key, std::move(plain));
    if (fault.bad_mac) {
        // Flipping the low bit of the last byte spoils the sealed body.
        body.back() ^= 0x01;
        DropSession();  // the host drops to plain after a bad MAC; so does the reader
    }
    Bytes sealed{reply[0]};
    sealed.insert(sealed.end(), body.begin(), body.end());
    return sealed;
}

void ReaderSim::OnCancel() { waiting_.reset(); }

std::uint8_t ReaderSim::StatusOf(std::uint8_t code) const {
    auto it = statuses_.find(code);
    // A code with no status entry reads as 0.
    return it == statuses_.end() ? 0 : it->second;
}

CardCommandFamily CardCommandFamilyOf(std::uint8_t code) {
    switch (code) {
    case 0x00: case 0x02: case 0x04: case 0x06: case 0x08: case 0x0A: case 0x0C: case 0x10: case 0x12:
    case 0x14: case 0x16: case 0x26: case 0x28:
        return CardCommandFamily::Felica;
    case 0xC0: case 0xC2: case 0xC4: case 0xC6: case 0xC8: case 0xCA: case 0xCC: case 0xCE: case 0xD0:
    case 0xD2: case 0xD6: case 0xD8: case 0xDA:
        return CardCommandFamily::Mifare;
    case 0x4C:
        return CardCommandFamily::Iso15693;
    default:
        return CardCommandFamily::None;
    }
}

Response ReaderSim::Dispatch(const Bytes& command) {
    // command[0] is the length byte, so the code is at index 1.
    const std::uint8_t code = command[1];
    // Card command families are tried before the reader's own commands.
    switch (CardCommandFamilyOf(code)) {
    case CardCommandFamily::Felica: return OnFelica(command);
    case CardCommandFamily::Mifare: return OnMifare(command);
    case CardCommandFamily::Iso15693: return OnIso15693(command);
    case CardCommandFamily::None: break;
    }
    switch (code) {
    case 0x70: return OnAuthenticate1(command);
    case 0x72: return OnAuthenticate2(command);
    case 0x74: return OnReset(command);
    case 0x18: return OnRegisterKeys(command);
    case 0x1A: return OnListKeyIds(command);
    case 0x1C: return OnClearKeyIds(command);
    case 0x76: return OnChangeKeys(command);
    case 0x78: return OnChangeId(command);
    case 0x62: case 0x54: case 0x68: case 0x6A: case 0x6C: case 0xFE: case 0x7A:
        return OnControl(command);
    default: return Response::Of({0x7F});  // a command this reader does not know
    }
}

void ReaderSim::Emit(const Fault& fault, const std::optional<Bytes>& reply, Clock::time_point now,
                     std::optional<Held> late) {
    // The output queue sends by due time, then in the order of pushing.
    if (late && *late->with_next_frame == LateReply::BeforeNextAck) PushHeld(*late, now);
    const auto ack_due = now + std::chrono::milliseconds(fault.ack_delay_ms);
    if (fault.ack == Fault::Ack::Nack) {
        // A NACK replaces both the ACK and the reply; a late reply of another mode follows the
        // NACK at the same due time.
        out_.Push(ack_due, kNackFrame);
        if (late && *late->with_next_frame != LateReply::BeforeNextAck) PushHeld(*late, ack_due);
        return;
    }
    const bool ack = fault.ack == Fault::Ack::Normal;
    // Ack::None sends no ACK at all; with merge_with_ack the ACK rides inside the reply's first
    // piece, unless there is no reply to carry it.
    if (ack && !(fault.merge_with_ack && reply && !fault.no_reply)) out_.Push(ack_due, kAckFrame);
    // Pushed after the ACK with the same due time, so the queue sends it right after the ACK.
    if (late && *late->with_next_frame == LateReply::AfterNextAck) PushHeld(*late, ack_due);
    if (!reply || fault.no_reply) {
        if (late && *late->with_next_frame == LateReply::AfterNextReply) PushHeld(*late, ack_due);
        return;
    }

    // Garbage bytes precede the reply frame on the wire.
    Bytes wire = fault.garbage;
    // A scripted reply too long for one frame cannot be sent; the reader rejects instead.
    const Bytes& data = reply->size() <= 254 ? *reply : Bytes{0x7F};
    const Bytes frame = BuildFrame(data, {fault.bad_lcs, fault.bad_dcs, fault.bad_postamble});
    wire.insert(wire.end(), frame.begin(), frame.end());
    std::vector<Bytes> pieces = SplitAt(wire, fault.split_at);
    // The merged ACK joins the first piece after splitting, so cuts count from the start of the
    // reply frame.
    if (ack && fault.merge_with_ack) pieces.front().insert(pieces.front().begin(), kAckFrame.begin(), kAckFrame.end());

    if (fault.reply_after_cancel_ms || fault.reply_with_next_frame) {
        // A held reply keeps its pieces, merged ACK included, with after_ms 0 when only
        // reply_with_next_frame is set.
        held_ = Held{std::move(pieces), fault.reply_after_cancel_ms.value_or(0), fault.split_gap_ms,
                     fault.reply_with_next_frame};
        if (late && *late->with_next_frame == LateReply::AfterNextReply) PushHeld(*late, ack_due);
        return;
    }
    // Taking the later of the two times means the reply never goes out before its ACK, even when
    // ack_delay_ms exceeds the reply delay.
    auto due = std::max(now + latency_ + std::chrono::milliseconds(fault.reply_delay_ms), ack_due);
    for (auto& piece : pieces) {
        out_.Push(due, std::move(piece));
        due += std::chrono::milliseconds(fault.split_gap_ms);
    }
    // `due` has already moved one gap past the last piece, so the late reply follows the whole
    // reply.
    if (late && *late->with_next_frame == LateReply::AfterNextReply) PushHeld(*late, due);
}

}  // namespace tapwedge::sim
