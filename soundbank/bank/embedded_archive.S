/* The sample archive made at build time (keyharp_bank.zip, found through the
   assembler's include path), as one read-only block with its length. */
        .section .rodata.keyharp_bank, "a", @progbits
        .balign 16
        .globl keyharp_bank_zip
        .hidden keyharp_bank_zip
        .type keyharp_bank_zip, @object
keyharp_bank_zip:
        .incbin "keyharp_bank.zip"
keyharp_bank_zip_end:
        .size keyharp_bank_zip, keyharp_bank_zip_end - keyharp_bank_zip

        .balign 8
        .globl keyharp_bank_zip_size
        .hidden keyharp_bank_zip_size
        .type keyharp_bank_zip_size, @object
keyharp_bank_zip_size:
        .quad keyharp_bank_zip_end - keyharp_bank_zip
        .size keyharp_bank_zip_size, 8

/* No executable stack wanted. */
        .section .note.GNU-stack, "", @progbits
