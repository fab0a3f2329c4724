// The command resource: numbered phases of printer commands, each command a
// row of elements that yield bytes when the command is sent (literal bytes,
// repeated bytes, a parameter's current value, or a length or byte sum over
// other elements of the same command). The print-data writers load the file
// once and send one phase at each fixed point of a job.
//
// File: "COMRES_", a three-character version (100, 101 or 110), a phase
// count, then phases -> commands -> elements, every integer a little-endian
// int32. Loading reads the whole file and requires every field complete;
// sizes and counts are bounded by the bytes the file has left, and a sum
// over a range holding another sum is refused.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class COutputSpooler;

// Reads a parameter: number of values (0 or less: none), the stored data,
// bytes of one value and the kind (-4 string, -3 bytes, -2, -1 int array,
// 1 int, 2 bool).
using KdValueReader = int (*)(void* ctx, int id, void** value, int* size_of_one, int* type);

enum KdElementKind : int32_t { kKdDirect = 0, kKdReference = 1, kKdCalculated = 2, kKdRepetition = 3 };
enum KdCalcKind : int32_t { kKdCalcLength = 0, kKdCalcSum = 1 };

struct KD_RANGE_ST {
  int32_t first;
  int32_t last;
};

class CKdElementBase {
 public:
  CKdElementBase(int32_t kind, int32_t data_type, int32_t out_type, int32_t order)
      : m_kind(kind), m_dataType(data_type), m_outType(out_type), m_order(order) {}
  virtual ~CKdElementBase() = default;
  // Bytes the element writes now.
  virtual int GetOutDataSize() = 0;
  // Writes them to dest (room for GetOutDataSize bytes); bytes written.
  virtual int OutBuffer(void* dest) = 0;
  int SizeOfDataType() const;
  int GetDefaultOutputType() const { return m_outType; }
  int32_t Kind() const { return m_kind; }

 protected:
  // The low-order bytes of value in the data type's width and byte order.
  int PutInteger(uint32_t value, uint8_t* dest) const;

  int32_t m_kind, m_dataType, m_outType, m_order;
};

using KdElementList = std::vector<std::unique_ptr<CKdElementBase>>;

class CKdElementDirect final : public CKdElementBase {
 public:
  CKdElementDirect(int32_t out_type, std::vector<uint8_t> data)
      : CKdElementBase(kKdDirect, 6, out_type, 0), m_data(std::move(data)) {}
  int GetOutDataSize() override { return static_cast<int>(m_data.size()); }
  int OutBuffer(void* dest) override;

 private:
  std::vector<uint8_t> m_data;
};

class CKdElementRepetition final : public CKdElementBase {
 public:
  CKdElementRepetition(int32_t out_type, std::vector<uint8_t> data, int32_t count)
      : CKdElementBase(kKdRepetition, 6, out_type, 0), m_data(std::move(data)), m_count(count) {}
  int GetOutDataSize() override;
  int OutBuffer(void* dest) override;

 private:
  std::vector<uint8_t> m_data;
  int32_t m_count;
};

class CKdElementReference final : public CKdElementBase {
 public:
  CKdElementReference(int32_t data_type, int32_t out_type, int32_t order, void* ctx, KdValueReader reader, int32_t id,
                      int32_t length, int8_t fixed, int8_t fill)
      : CKdElementBase(kKdReference, data_type, out_type, order),
        m_ctx(ctx), m_reader(reader), m_id(id), m_length(length), m_fixed(fixed), m_fill(fill) {}
  int GetOutDataSize() override;
  int OutBuffer(void* dest) override;

 private:
  struct Value {
    const uint8_t* data = nullptr;
    int64_t bytes = 0;  // available bytes
    int size_of_one = 0;
    int type = 0;
    bool present = false;
  };
  Value Read() const;

  void* m_ctx;
  KdValueReader m_reader;
  int32_t m_id, m_length;
  int8_t m_fixed, m_fill;
};

class CKdElementCalcBase : public CKdElementBase {
 public:
  CKdElementCalcBase(int32_t calc, int32_t data_type, int32_t out_type, int32_t order, KD_RANGE_ST range,
                     const KdElementList* elements)
      : CKdElementBase(kKdCalculated, data_type, out_type, order), m_calc(calc), m_range(range), m_elements(elements) {}
  int GetOutDataSize() override;
  int OutBuffer(void* dest) override;
  virtual uint32_t GetCalcValue() = 0;
  int32_t CalcKind() const { return m_calc; }
  const KD_RANGE_ST& Range() const { return m_range; }

 protected:
  // The elements of the range, the element itself and empty slots left out.
  template <class F>
  void ForRange(F&& f) const;

  int32_t m_calc;
  KD_RANGE_ST m_range;
  const KdElementList* m_elements;
};

class CKdElementCalcLength final : public CKdElementCalcBase {
 public:
  using CKdElementCalcBase::CKdElementCalcBase;
  uint32_t GetCalcValue() override;
};

class CKdElementCalcSum final : public CKdElementCalcBase {
 public:
  using CKdElementCalcBase::CKdElementCalcBase;
  uint32_t GetCalcValue() override;
};

class CKdCommandBuffer {
 public:
  CKdCommandBuffer(uint8_t* data, uint32_t capacity) : m_data(data), m_capacity(capacity) {}
  virtual ~CKdCommandBuffer() = default;
  void ResetWritePosition() { m_position = 0; }
  uint32_t AddWritePosition(uint32_t n) { return m_position += n; }
  uint8_t* GetBuffer() { return m_data; }
  uint8_t* GetCurrent() { return m_data != nullptr ? m_data + m_position : nullptr; }
  bool IsEnough(uint32_t n) const { return m_capacity - m_position >= n; }
  uint32_t Position() const { return m_position; }

 private:
  uint8_t* m_data;
  uint32_t m_capacity;
  uint32_t m_position = 0;
};

class CKdCommand {
 public:
  virtual ~CKdCommand() = default;
  // The composed length; 0: nothing is sent.
  int MakeCommand(CKdCommandBuffer* buffer);
  int64_t GetCommandSize();
  void AddElement(std::unique_ptr<CKdElementBase> e) { m_elements.push_back(std::move(e)); }
  const KdElementList* GetElementArray() const { return &m_elements; }
  KdElementList& Elements() { return m_elements; }

 private:
  KdElementList m_elements;
};

class CKdPhase {
 public:
  explicit CKdPhase(int32_t type) : m_type(type) {}
  virtual ~CKdPhase() = default;
  int MakeupCommand(int index, CKdCommandBuffer* buffer);
  int64_t GetCommandSizeMax();
  int GetCommandCount() const { return static_cast<int>(m_commands.size()); }
  int32_t GetPhaseType() const { return m_type; }
  CKdCommand* AddCommand();

 private:
  int32_t m_type;
  std::vector<std::unique_ptr<CKdCommand>> m_commands;
};

class CKdCommandResource {
 public:
  virtual ~CKdCommandResource() = default;
  // Parses a whole file image; bytes consumed, 0 on failure.
  size_t ReadData(const uint8_t* data, size_t size, void* ctx, KdValueReader reader);
  CKdPhase* GetPhase(int type);
  // No phases, no version, a valid header.
  void Clear() {
    m_phases.clear();
    m_version = 0;
    m_headerValid = 1;
  }
  int32_t Version() const { return m_version; }
  bool HeaderValid() const { return m_headerValid != 0; }

 private:
  std::vector<std::unique_ptr<CKdPhase>> m_phases;
  int32_t m_version = 0;
  int32_t m_headerValid = 1;
};

class CCmd {
 public:
  // 1 when the file was opened and read completely, else 0.
  int LoadResource(const char* path, void* ctx, KdValueReader reader);
  int LoadResource(const uint8_t* data, size_t size, void* ctx, KdValueReader reader);
  // 0 (also without such a phase), 0x09000000 without memory for the
  // command buffer, 0x0D000000 when the host refused a command.
  int SendPhaseCommands(int phase, COutputSpooler* spooler);
  // 0 only when the magic or the version of the last load was wrong.
  int CheckFileHeader() const { return m_resource.HeaderValid() ? 1 : 0; }

 private:
  CKdCommandResource m_resource;
};

// Loads the resource parameter 268 names for a print-data writer: 0, or
// 0x06400000 (no path, or a file that cannot be read or is cut short or
// invalid), 0x07400000 (wrong magic or version), 0x09400000; `message`
// receives the text to log.
int OpenCommandResource(const char* path, void* ctx, KdValueReader reader, std::unique_ptr<CCmd>* out,
                        std::string* message);
