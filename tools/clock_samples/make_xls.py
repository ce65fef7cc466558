# Writes the .xls sample: argv[1] the file, then one argument per row,
# "card|yyyy-mm-dd hh:mm|clock"; a row that is not a real date goes in as
# text, an empty row ends the data and a note follows it.
import datetime
import sys

import xlwt

book = xlwt.Workbook(encoding='utf-8')
sheet = book.add_sheet('打卡记录')
stamp = xlwt.easyxf(num_format_str='yyyy-mm-dd hh:mm')
for column, title in enumerate(['卡号', '打卡时间', '卡机号']):
    sheet.write(0, column, title)
row = 1
for item in sys.argv[2:]:
    if not item:
        row += 1
        continue
    card, when, clock = item.split('|')
    sheet.write(row, 0, card)
    try:
        sheet.write(row, 1, datetime.datetime.strptime(when, '%Y-%m-%d %H:%M'), stamp)
    except ValueError:
        sheet.write(row, 1, when)
    sheet.write(row, 2, int(clock))
    row += 1
sheet.write(row + 1, 0, '')
sheet.write(row + 1, 1, '空卡号之后的行不导入')
book.save(sys.argv[1])
