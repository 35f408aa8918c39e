// The printer, where DOS had the device PRN: and the BIOS printer status. ZOR_PRINTER says where
// printouts go:
//   unset          the CUPS default destination
//   a queue name   a CUPS queue: the printout is gathered and submitted as one raw job when it
//                  ends; the queue's state and state reasons give the status
//   a path (a /)   a character device (a parallel or USB printer port) or a pipe, written as it
//                  goes, its status from the port where the device reports one; or any other
//                  path, a file the printouts are appended to (made 0600, never through a
//                  symbolic link), always ready
//   empty          no printer at all: never ready
// Bytes reach the printer layer in code page 437; a device gets them as they are, a CUPS queue
// and a file get the characters above 127 as UTF-8. Control bytes pass unchanged: the caller
// frames its printout with them.
//
// A printout that fails (out of paper, a fault, no answer in time) goes through the
// critical-error handler first, as the printer device's fault (drive 0): out of paper, else write
// fault. The handler may ask for the step again; it is retried a few times at most.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform {

// Status bits as the BIOS printer service reported them.
constexpr uint8_t PRINTER_TIME_OUT = 0x01;
constexpr uint8_t PRINTER_IO_ERROR = 0x08;
constexpr uint8_t PRINTER_SELECTED = 0x10;
constexpr uint8_t PRINTER_OUT_OF_PAPER = 0x20;
constexpr uint8_t PRINTER_NOT_BUSY = 0x80;
constexpr uint8_t PRINTER_IDLE = PRINTER_SELECTED | PRINTER_NOT_BUSY;

// Selected, and none of out of paper, I/O error and time-out.
constexpr bool printer_ready(uint8_t status) {
    return (status & PRINTER_SELECTED) &&
           !(status & (PRINTER_OUT_OF_PAPER | PRINTER_IO_ERROR | PRINTER_TIME_OUT));
}

// What went wrong with one step of a printout.
enum class PrinterFault { none, out_of_paper, write_fault };

// One kind of printer. The steps of a printout: begin, bytes (any number of calls), end.
class Printer {
public:
    virtual ~Printer() = default;
    virtual uint8_t status() = 0;
    virtual PrinterFault begin() = 0;
    virtual PrinterFault write(const uint8_t* bytes, size_t count) = 0;
    // The printout is complete: a queue submits it here.
    virtual PrinterFault end() = 0;
    // The printout stops short: what went to a device stays sent, a queue submits nothing.
    virtual void abandon() = 0;
    // A line for the user when this printer cannot be reached because none is set up; "" else.
    virtual std::string hint() { return {}; }
};

// The printer in use: the one installed, else the one ZOR_PRINTER names (made on first use).
Printer& printer();
void set_printer(std::unique_ptr<Printer> p);
// The printer a ZOR_PRINTER value names (nullopt: unset).
std::unique_ptr<Printer> printer_for(const std::optional<std::string>& setting);

// The steps of a printout as the program makes them: a DOS error code each, 0 when done, the
// failure after a critical error (critical_dos_error) otherwise.
int printer_begin();
int printer_write(const uint8_t* bytes, size_t count);
int printer_end();
void printer_abandon();
uint8_t printer_status();
std::string printer_hint();

// Code page 437 bytes as UTF-8; bytes below 128 unchanged.
std::string cp437_to_utf8(const uint8_t* bytes, size_t count);

// A CUPS queue ("" the default destination). answer_ms bounds every wait for the server; a job
// is followed until it has left the queue for at most job_ms.
std::unique_ptr<Printer> make_cups_printer(const std::string& queue, int answer_ms = 3000,
                                           int job_ms = 5000);
// A character device or a pipe; write_ms bounds a write that does not go through, open_ms the wait
// for a pipe's reader.
std::unique_ptr<Printer> make_device_printer(const std::string& path, int write_ms = 10000, int open_ms = 3000);
std::unique_ptr<Printer> make_file_printer(const std::string& path);
std::unique_ptr<Printer> make_no_printer();

// The printer of the tests: keeps what was printed, reports the status it is given, and fails
// where it is told to.
class HeadlessPrinter : public Printer {
public:
    uint8_t status() override { return state; }
    PrinterFault begin() override;
    PrinterFault write(const uint8_t* bytes, size_t count) override;
    PrinterFault end() override;
    void abandon() override;

    uint8_t state = PRINTER_IDLE;
    // The status from the end of the next printout on (nullopt: unchanged).
    std::optional<uint8_t> state_after;
    PrinterFault begin_fault = PrinterFault::none;
    // The write that fails (counted from 1 over the printout), and how.
    int failing_write = 0;
    PrinterFault write_fault = PrinterFault::write_fault;
    std::string printed;   // every byte written, in order
    int printouts = 0;     // printouts ended
    int abandoned = 0;     // printouts stopped short
    int writes = 0;        // writes of the current printout
    bool open = false;
};
// Installs a fresh headless printer and returns it (tests only).
HeadlessPrinter* install_headless_printer();

}  // namespace platform
