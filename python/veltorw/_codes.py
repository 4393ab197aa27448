"""The result codes the Pythonic layer tells apart, named as the control's result table names them.

Several numbers carry more than one meaning; each meaning has its own name here too.
"""
OK = 0
ADAPTER_CODE_91 = 3          # error answer, adapter code 0x91
ADAPTER_CODE_95 = 5          # error answer, adapter code 0x95
ARRAY_SHORTER_THAN_WRITE = 5  # WriteReadI2CBusBlock: the array is shorter than the write size
ADAPTER_OTHER_ERROR = 6      # error answer, code outside 0x91..0x95
BAD_ARGUMENT = 7             # an argument is refused
NO_ANSWER = 8                # no valid answer in time; a stream's answers stopped
TOO_LONG = 9                 # does not fit a packet; a length negative or above the array
COMPARE_MISMATCH = 11        # CompareSrecWithCfg: the target differs from the image
CANCELLED = 34               # the user cancelled a flash run
DATA_FLASH_SUM = 51          # the data-flash sum read back differs
ROW_SUM = 52                 # an instruction row sum read back differs
ADAPTER_FAILURES = (81, 82, 83, 84, 85, 86, 87, 88, 90, 92, 94, 95, 97, 98, 99)  # failure answers
ADAPTER_CODE_92 = 260        # 0x104: error answer, adapter code 0x92 or 0x94
ADAPTER_NO_ACK = 772         # 0x304: adapter code 0x93, no device acknowledged
SREC_OPEN = 221              # first of the image-file codes: S-record, configuration, copy files
SREC_CHECKSUM = 224          # an S-record checksum does not match
CONFIG_OPEN = 227            # a configuration file cannot be opened
IMAGE_TOO_LARGE = 237        # last of them: the image holds more bytes than the flash buffers
BAD_DELAY = 239              # a delay argument out of range
FILE_CODES = range(SREC_OPEN, IMAGE_TOO_LARGE + 1)

# The driver's open and close results (numbered apart from the methods' codes).
OPEN_NOT_OPEN = 5            # CloseDevice with no board open
