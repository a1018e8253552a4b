/* The packed front end, placed in read-only data. QV_ASSET_IMAGE is the packer's output. */
    .section .rodata
    .balign 16
    .globl qv_embedded_assets_begin
    .globl qv_embedded_assets_end
qv_embedded_assets_begin:
    .incbin QV_ASSET_IMAGE
qv_embedded_assets_end:
    .byte 0
    .section .note.GNU-stack,"",@progbits
