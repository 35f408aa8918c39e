// A CUPS queue as the printer. The status is the queue's state and state reasons: selected while
// it is idle or processing and accepting jobs; out of paper for media-empty and media-needed;
// an I/O error when it is stopped, refuses jobs, is unknown, or reports another error reason; a
// time-out when the server does not answer in time. A printout is gathered as UTF-8 and submitted
// as one raw job when it ends; the job is then followed until it has left the queue (or a few
// seconds have passed), so that the status read after a printout tells how it went.
#include <cups/cups.h>
#include <time.h>

#include <cstring>
#include <string_view>

#include "platform/printer.h"

namespace platform {

namespace {

constexpr int JOB_POLL_MS = 50;

// One connection to the server, closed when it goes.
class Connection {
public:
    explicit Connection(int answer_ms) {
        http_ = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                             answer_ms, nullptr);
        if (http_) httpSetTimeout(http_, answer_ms / 1000.0, nullptr, nullptr);
    }
    ~Connection() {
        if (http_) httpClose(http_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    http_t* get() const { return http_; }

private:
    http_t* http_ = nullptr;
};

// A response, freed when it goes.
struct Response {
    explicit Response(ipp_t* r) : ipp(r) {}
    ~Response() { ippDelete(ipp); }
    Response(const Response&) = delete;
    Response& operator=(const Response&) = delete;
    bool ok() const { return ipp && ippGetStatusCode(ipp) <= IPP_STATUS_OK_CONFLICTING; }
    ipp_t* ipp;
};

std::string printer_uri(const std::string& queue) {
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                     "/printers/%s", queue.c_str());
    return uri;
}

bool starts_with(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }
bool ends_with(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

void sleep_ms(int ms) {
    const timespec t{ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&t, nullptr);
}

class CupsPrinter : public Printer {
public:
    CupsPrinter(std::string queue, int answer_ms, int job_ms)
        : queue_(std::move(queue)), answer_ms_(answer_ms), job_ms_(job_ms) {}

    uint8_t status() override {
        Connection c(answer_ms_);
        if (!c.get()) return PRINTER_TIME_OUT;
        const std::string queue = destination(c);
        if (queue.empty()) return 0;
        ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                     printer_uri(queue).c_str());
        static const char* const wanted[] = {"printer-state", "printer-state-reasons",
                                             "printer-is-accepting-jobs"};
        ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3,
                      nullptr, wanted);
        Response r(cupsDoRequest(c.get(), request, "/"));
        if (!r.ipp) return PRINTER_TIME_OUT;
        if (!r.ok()) return PRINTER_IO_ERROR;
        uint8_t status = PRINTER_SELECTED;
        if (ipp_attribute_t* a = ippFindAttribute(r.ipp, "printer-state", IPP_TAG_ENUM)) {
            const int state = ippGetInteger(a, 0);
            if (state == IPP_PSTATE_STOPPED) status = PRINTER_IO_ERROR;
            if (state == IPP_PSTATE_IDLE) status |= PRINTER_NOT_BUSY;
        }
        if (ipp_attribute_t* a = ippFindAttribute(r.ipp, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN))
            if (!ippGetBoolean(a, 0)) status |= PRINTER_IO_ERROR;
        if (ipp_attribute_t* a = ippFindAttribute(r.ipp, "printer-state-reasons", IPP_TAG_KEYWORD)) {
            for (int i = 0; i < ippGetCount(a); ++i) {
                const char* text = ippGetString(a, i, nullptr);
                const std::string_view reason = text ? text : "";
                if (starts_with(reason, "media-empty") || starts_with(reason, "media-needed"))
                    status |= PRINTER_OUT_OF_PAPER;
                else if (ends_with(reason, "-error"))
                    status |= PRINTER_IO_ERROR;
            }
        }
        return status;
    }

    PrinterFault begin() override {
        gathered_.clear();
        open_ = true;
        return PrinterFault::none;
    }

    PrinterFault write(const uint8_t* bytes, size_t count) override {
        if (!open_) return PrinterFault::write_fault;
        gathered_ += cp437_to_utf8(bytes, count);
        return PrinterFault::none;
    }

    PrinterFault end() override {
        if (!open_) return PrinterFault::write_fault;
        open_ = false;
        Connection c(answer_ms_);
        if (!c.get()) return PrinterFault::write_fault;
        const std::string queue = destination(c);
        if (queue.empty()) return PrinterFault::write_fault;
        const int job = cupsCreateJob(c.get(), queue.c_str(), "Zoravox", 0, nullptr);
        if (job <= 0) return PrinterFault::write_fault;
        if (cupsStartDocument(c.get(), queue.c_str(), job, "printout", CUPS_FORMAT_RAW, 1) !=
                HTTP_STATUS_CONTINUE ||
            cupsWriteRequestData(c.get(), gathered_.data(), gathered_.size()) != HTTP_STATUS_CONTINUE ||
            cupsFinishDocument(c.get(), queue.c_str()) > IPP_STATUS_OK_CONFLICTING)
            return PrinterFault::write_fault;
        gathered_.clear();
        return follow_job(c, queue, job);
    }

    void abandon() override {
        gathered_.clear();
        open_ = false;
    }

    std::string hint() override {
        if (!queue_.empty()) return {};
        Connection c(answer_ms_);
        if (c.get() && !destination(c).empty()) return {};
        return "Set ZOR_PRINTER to a CUPS queue, a printer device or a file to print.";
    }

private:
    // The queue to use: the one named, else the default destination; "" when there is none.
    std::string destination(const Connection& c) const {
        if (!queue_.empty()) return queue_;
        const char* name = cupsGetDefault2(c.get());
        return name ? name : "";
    }

    // Waits until the job has left the queue: a job stopped, aborted or cancelled is a fault.
    PrinterFault follow_job(const Connection& c, const std::string& queue, int job) {
        for (int waited = 0;; waited += JOB_POLL_MS) {
            ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
            ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                         printer_uri(queue).c_str());
            ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job);
            ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                         nullptr, "job-state");
            Response r(cupsDoRequest(c.get(), request, "/"));
            if (!r.ok()) return PrinterFault::none;  // sent; the server no longer tells
            ipp_attribute_t* a = ippFindAttribute(r.ipp, "job-state", IPP_TAG_ENUM);
            const int state = a ? ippGetInteger(a, 0) : IPP_JSTATE_COMPLETED;
            if (state == IPP_JSTATE_COMPLETED) return PrinterFault::none;
            if (state == IPP_JSTATE_ABORTED || state == IPP_JSTATE_CANCELED || state == IPP_JSTATE_STOPPED)
                return PrinterFault::write_fault;
            if (waited >= job_ms_) return PrinterFault::none;  // still queued or printing
            sleep_ms(JOB_POLL_MS);
        }
    }

    std::string queue_;
    int answer_ms_;
    int job_ms_;
    std::string gathered_;
    bool open_ = false;
};

}  // namespace

std::unique_ptr<Printer> make_cups_printer(const std::string& queue, int answer_ms, int job_ms) {
    return std::make_unique<CupsPrinter>(queue, answer_ms, job_ms);
}

}  // namespace platform
