#!/usr/bin/env python3
"""Writes the expected hourly-log heads and records, byte for byte, straight
from the documented texts; kept apart from the module's code so the two are
checked against each other. Run once from this directory after a deliberate
change of the format: python3 make_hourly_log_golden.py"""

PRODUCT_HOST = "www.nuvaro.net"  # the build's default product host


def g(text):
    return text.encode("gbk")


def esc(raw):
    return (raw.replace(b"&", b"&amp;").replace(b"<", b"&lt;").replace(b">", b"&gt;")
            .replace(b'"', b"&quot;").replace(b"'", b"&#39;"))


HEAD_LINES = [
    '<html>',
    '<head>',
    '<meta http-equiv="Content-Language" content="zh-cn">',
    '<meta http-equiv="Content-Type" content="text/html; charset=gb2312">',
    '<title>服务器日志</title>',
    '<style type="text/css">',
    '<!--',
    'a { text-decoration: none }',
    'a:link { text-decoration: none; color: blue }',
    'a:visited { text-decoration: none; color: blue }',
    'a:active { text-decoration: underline; color: #FF0000 }',
    'a:hover { color: #FF0000; text-decoration: underline }',
    'body { font-family: 宋体; font-size: 9pt }',
    'td { font-family: 宋体; font-size: 9pt }',
    '-->',
    '</style>',
    '<base target="_blank">',
    '</head>',
    '<body>',
]

OFF = "当前模块没有启用；若要启用请在 kestoval.ini 文件中设置 "


def listing(entries, sep):
    out = b""
    for e in entries:
        if len(e) < 2:
            break
        out += esc(e) + sep
    return out


def head(c):
    doc = b"".join(g(line) + b"\r\n" for line in HEAD_LINES)
    assert len(doc) == 579, len(doc)
    doc += g("<p align='center'><font size = '3'>Nuvaro Apache / IIS 网站专业级防火墙系统&nbsp;&nbsp;&nbsp;")
    doc += g("<a target='_blank' href='http://" + PRODUCT_HOST + "'>" + PRODUCT_HOST + "</a>")
    doc += b"</font></p>\r\n<br><br>\r\n"
    doc += (b"<table border='1' width='100%' id='table1' bordercolorlight='#C0C0C0' "
            b"bordercolordark='#FFFFFF'>\r\n")

    def row(n, label, content):
        wide = n >= 14
        return (b"\t<tr>\r\n\t\t<td width='138' align='right'>" + g(label) + b"</td>\r\n"
                + (b"\t\t<td><br>" if wide else b"\t\t<td>") + content + b"&nbsp;</td>\r\n\t\t</tr>\r\n")

    def lst(name):
        return listing(c.get(name, []), b" / ")

    def wide_lst(name):
        return listing(c.get(name, []), b"<br>\r\n")

    def flag(name):
        return c.get(name, 0)

    postsize = flag("nPostSize")
    postip = flag("nPostIp")
    rows = [
        ("查询脚本：", lst("arrScriptName")),
        ("GZip 设置：", g("强制关闭网页 GZip 功能（disgzip = 1）") if flag("nDisGZip") == 1 else
         g("当前模块没有启用，由服务器或PHP程序中的设置决定；若要启用请在 kestoval.ini 文件中设置 disgzip = 1")),
        ("GET记录类关键字：", lst("arrGetKeyb") if flag("nChkGetKeyWord") == 1 else g(OFF + "chkgetkeyword = 1")),
        ("GET拦截类关键字：", lst("arrGetKeyc") if flag("nBlockGetKeyWord") == 1 else g(OFF + "blockgetkeyword = 1")),
        ("GET替换类关键字：", lst("arrGetKeyd") if flag("nRepGetKeyWord") in (1, 2) else g(OFF + "repgetkeyword = 1")),
        ("GET关键字白名单：", lst("arrGetDna")),
        ("POST大小限制：", g("当前限制POST提交的数据大小为：" + str(postsize)
                          + " 字节；若要修改，请在 kestoval.ini 文件中设置 postsize = 限制大小") if postsize != 0 else
         g(OFF + "postsize = 限制大小")),
        ("POST<font color='red'>智能</font>记录类关键字：",
         lst("arrPostKeyb") if flag("nChkPostKeyWord") == 1 else g(OFF + "chkpostkeyword = 1")),
        ("POST<font color='blue'>普通</font>记录类关键字：",
         lst("arrPostKeybEx") if flag("nChkPostKeyWord") == 1 else g(OFF + "chkpostkeyword = 1")),
        ("POST<font color='red'>智能</font>拦截类关键字：",
         lst("arrPostKeyc") if flag("nBlockPostKeyWord") == 1 else g(OFF + "blockpostkeyword = 1")),
        ("POST<font color='blue'>普通</font>拦截类关键字：",
         lst("arrPostKeycEx") if flag("nBlockPostKeyWord") == 1 else g(OFF + "blockpostkeyword = 1")),
        ("POST关键字白名单：", lst("arrPostDna")),
        ("POST IP 范围：",
         g("禁止这些IP地址进行POST发送信息（postip = 1）：") + lst("arrPostIp") if postip == 1 else
         g("只允许这些IP地址进行POST发送信息（postip = 2）：") + lst("arrPostIp") if postip == 2 else
         g(OFF + "postip = 1 或 postip = 2")),
        ("URL与SQL拦截：", wide_lst("arrSQL") if c.get("nBlockSql", 1) == 1 else g(OFF + "blocksql = 1<br>")),
        ("目录拦截：", wide_lst("arrBlockFilePath") if flag("nBlockFilePath") == 1 else
         g(OFF + "blockfilepath = 1<br>")),
    ]
    for n, (label, content) in enumerate(rows, 1):
        doc += row(n, label, content)
    doc += b"</table>\r\n<br>\r\n"
    return doc


# Keep in step with the configurations of the unit test.
CONFIGS = {
    "small": {
        "nDisGZip": 1, "nChkGetKeyWord": 1, "nRepGetKeyWord": 2, "nPostSize": 1000,
        "nBlockPostKeyWord": 1, "nPostIp": 2, "nBlockSql": 1,
        "arrScriptName": [b".php", b".asp"],
        "arrGetKeyb": [b"abc", g("中文")],
        "arrGetKeyc": [b"zzz"],
        "arrGetKeyd": [b"bad"],
        "arrPostKeyb": [b"qq"],
        "arrPostKeyc": [b"x<y", b"a&b"],
        "arrPostKeycEx": [b"it's"],
        "arrPostDna": [b"a.example"],
        "arrPostIp": [b"10.0.0.1", b"10.0.0.2"],
        "arrSQL": [b"*select*", b'*"*'],
        "arrBlockFilePath": [b"*.mdb"],
    },
    "flipped": {
        "nChkGetKeyWord": 0, "nBlockGetKeyWord": 1, "nRepGetKeyWord": 1, "nChkPostKeyWord": 1,
        "nPostIp": 1, "nBlockSql": 0, "nBlockFilePath": 1,
        "arrGetKeyb": [b"abc"],
        "arrGetKeyc": [b"zzz"],
        "arrGetDna": [b"b.example"],
        "arrPostKeyb": [b"qq", b"x", b"after-the-end"],
        "arrPostKeybEx": [b"<b>"],
        "arrPostIp": [b"192.168.1.1"],
        "arrSQL": [b"*select*"],
        "arrBlockFilePath": [b"*.mdb", b"*/admin/*"],
    },
    "defaults": {},
}


def record(blocked, post, ts, keyword, client, server, host, uri, filename):
    stamp = b"<br>" + ts.encode() + b" - "
    verdict = {
        (True, True): '[<font color = "red">已拦截</font>] POST From [',
        (False, True): "[已记录，未拦截] POST From [",
        (True, False): '[<font color = "red">已拦截</font>] GET From [',
        (False, False): "[已记录，未拦截] GET From [",
    }[(blocked, post)]
    link = esc(host) + esc(uri)
    return (stamp + b"---\r\n"
            + stamp + g("本次拦截关键字：" if blocked else "本次记录关键字：") + esc(keyword) + b"\r\n"
            + stamp + g(verdict) + esc(client) + b"] To [" + esc(server)
            + b"] <a target='_blank' href='http://" + link + b"'>http://" + link + b"</a>\r\n"
            + stamp + esc(filename) + b"\r\n")


# Keep in step with the records of the unit test.
RECORDS = [
    (True, True, "2024-03-05 07:08:09", g("中文"), b"192.0.2.7", b"198.51.100.1",
     b"www.example.com", b"/post.php?a=1&b=2", b"/var/www/post.php"),
    (False, True, "2024-03-05 07:08:09", b"abc", b"192.0.2.7", b"198.51.100.1",
     b"www.example.com", b"/", b""),
    (True, False, "1999-12-31 23:59:59", b"zzz", b"::1", b"::1", b"", b"/x", b"/srv/x"),
    (False, False, "2024-01-02 00:00:00", b"a&b", b"10.1.2.3", b"10.1.2.4",
     b"h\"o'st", b"/s?q=<script>alert('x')</script>&\"y\"", b"/srv/<b>.html"),
]

if __name__ == "__main__":
    for name, cfg in CONFIGS.items():
        with open(f"hourly_log_head_{name}.html", "wb") as f:
            f.write(head(cfg))
    with open("hourly_log_records.html", "wb") as f:
        f.write(b"".join(record(*r) for r in RECORDS))
