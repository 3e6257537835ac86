@ Boot monitor of the emulated S3CEV40 (placeholder: idles).
        .section .text
        .global _start
_start: b _start
